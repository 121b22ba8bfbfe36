#pragma once
// The clock of the system: one replaceable source of "now" (tests fix it), and strftime
// formatting in UTC or in the local zone with the offset in force at the instant.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace platform::clock {

using TimePoint = std::chrono::system_clock::time_point;
using NowSource = std::function<TimePoint()>;

// The current time, from the installed source (the system clock unless replaced). Safe to
// call from several threads, also while the source is being replaced.
TimePoint now();

// Replaces the source of now(); an empty function restores the system clock. A call of
// now() already under way finishes with the source it started with.
void set_now_source(NowSource source);

// `format` (strftime) of the instant in UTC; fractions of a second are cut off.
// Throws ValueError when the instant has no calendar form.
std::string format_utc(TimePoint instant, const char* format);

// Whole seconds since the epoch, fractions cut off towards the past.
std::int64_t epoch_seconds(TimePoint instant);

// `format` (strftime) of the instant `seconds` in the local time zone (TZ), with the UTC
// offset in force at that instant (%z). Throws ValueError when it has no calendar form.
std::string format_local(std::int64_t seconds, const char* format);

}  // namespace platform::clock
