#pragma once
// Sets the local time zone (TZ, then tzset) for the life of a scope, then restores it.
// POSIX rule strings such as "CST-8" or "EST5EDT,M3.2.0,M11.1.0" need no tz database.
// The Windows clock follows the system's zone, which TZ does not change: tests that need
// a zone of their own begin with TRELVO_SKIP_WITHOUT_TZ().

#include <ctime>
#include <string>

#include "support/scoped_env.h"

#ifdef _WIN32
#define TRELVO_SKIP_WITHOUT_TZ() \
  GTEST_SKIP() << "the Windows clock follows the system's time zone, which TZ does not set"
#else
#define TRELVO_SKIP_WITHOUT_TZ() static_cast<void>(0)
#endif

namespace test_support {

class ScopedTz {
 public:
  explicit ScopedTz(const std::string& zone) : env_("TZ", zone) { ::tzset(); }

 private:
  struct TzsetOnExit {
    ~TzsetOnExit() { ::tzset(); }
  };
  TzsetOnExit tzset_on_exit_;  // declared first, so destroyed after env_ has restored TZ
  ScopedEnv env_;
};

}  // namespace test_support
