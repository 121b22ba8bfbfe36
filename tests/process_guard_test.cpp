// The guard of a process that holds keys: no core dump or error-report dump of its memory,
// and, where the platform has the notion, not readable by other processes of the same user.
// Each test runs in a process of its own.

#include "platform/process_guard.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/prctl.h>
#include <sys/resource.h>
#endif

namespace {

#ifdef _WIN32
TEST(ProcessGuard, AFaultShowsNoDialogAndLeavesNoReport) {
  platform::protect_process_memory();
  const UINT mode = ::GetErrorMode();
  EXPECT_NE(mode & SEM_NOGPFAULTERRORBOX, 0u);
  EXPECT_NE(mode & SEM_FAILCRITICALERRORS, 0u);
  platform::protect_process_memory();  // a second call changes nothing and does not fail
}
#else
TEST(ProcessGuard, TurnsCoreDumpsOffForGoodAndMakesTheProcessNotDumpable) {
  platform::protect_process_memory();
  rlimit core{};
  ASSERT_EQ(::getrlimit(RLIMIT_CORE, &core), 0);
  EXPECT_EQ(core.rlim_cur, 0u);
  EXPECT_EQ(core.rlim_max, 0u);  // the hard limit too, so it cannot be raised again
  EXPECT_EQ(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
  platform::protect_process_memory();  // a second call changes nothing and does not fail
}
#endif

}  // namespace
