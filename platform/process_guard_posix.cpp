#include <sys/prctl.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/error.h"
#include "platform/process_guard.h"

namespace platform {
namespace {

[[noreturn]] void refused(const char* what) {
  const int error_number = errno;
  throw OsError(std::string(what) + ": " + std::strerror(error_number), error_number);
}

}  // namespace

void protect_process_memory() {
  // Both limits at 0: a soft limit alone could be raised again by the process itself.
  const rlimit no_core{0, 0};
  if (::setrlimit(RLIMIT_CORE, &no_core) != 0) refused("cannot set the core size limit to 0");
  // Not dumpable also makes /proc/<pid>/mem and ptrace unavailable to the same user.
  if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) refused("cannot mark the process not dumpable");
}

}  // namespace platform
