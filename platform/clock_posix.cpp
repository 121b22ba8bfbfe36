/*
 * Splits an instant into calendar fields with the reentrant POSIX calls, which fill the caller's
 * own tm, then hands them to the shared strftime helper.
 */
#include <ctime>

#include "platform/clock.h"
#include "platform/clock_format.h"
#include "platform/error.h"

namespace platform::clock {

std::string format_utc(TimePoint instant, const char* format) {
  // Rounds down, so half a second before the epoch gives -1, not 0.
  const std::time_t seconds = static_cast<std::time_t>(epoch_seconds(instant));
  std::tm fields{};
  // Null means the year does not fit tm_year, an int.
  if (!::gmtime_r(&seconds, &fields)) throw ValueError("timestamp out of range for a UTC date");
  return detail::strftime_text(fields, format);
}

std::string format_local(std::int64_t seconds, const char* format) {
  const auto instant = static_cast<std::time_t>(seconds);
  // localtime_r need not re-read TZ; tzset makes a changed zone take effect.
  ::tzset();
  std::tm fields{};
  if (!::localtime_r(&instant, &fields))
    throw ValueError("timestamp out of range for a local date");
  return detail::strftime_text(fields, format);
}

}  // namespace platform::clock
