// The guard of a process that holds keys: no core dump, and not dumpable, so other processes
// of the same user cannot read its memory. Each test runs in a process of its own.

#include "platform/process_guard.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>

namespace {

TEST(ProcessGuard, TurnsCoreDumpsOffForGoodAndMakesTheProcessNotDumpable) {
  platform::protect_process_memory();
  rlimit core{};
  ASSERT_EQ(::getrlimit(RLIMIT_CORE, &core), 0);
  EXPECT_EQ(core.rlim_cur, 0u);
  EXPECT_EQ(core.rlim_max, 0u);  // the hard limit too, so it cannot be raised again
  EXPECT_EQ(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
  platform::protect_process_memory();  // a second call changes nothing and does not fail
}

}  // namespace
