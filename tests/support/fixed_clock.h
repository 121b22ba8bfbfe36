#pragma once
// Replaces the clock's source of "now" for the life of a scope, then restores the system
// clock: fixed at one instant, or any function (e.g. one that moves on at each reading).

#include <chrono>
#include <cstdint>
#include <utility>

#include "platform/clock.h"

namespace test_support {

class ScopedClock {
 public:
  explicit ScopedClock(platform::clock::NowSource source) {
    platform::clock::set_now_source(std::move(source));
  }
  explicit ScopedClock(platform::clock::TimePoint instant)
      : ScopedClock([instant] { return instant; }) {}
  ~ScopedClock() { platform::clock::set_now_source({}); }
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;
};

// The instant `milliseconds` after the epoch.
inline platform::clock::TimePoint instant_ms(std::int64_t milliseconds) {
  return platform::clock::TimePoint(std::chrono::milliseconds(milliseconds));
}

}  // namespace test_support
