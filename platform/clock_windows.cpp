#include <windows.h>

#include <chrono>
#include <cstdio>
#include <ctime>

#include "platform/clock.h"
#include "platform/clock_format.h"
#include "platform/error.h"

namespace platform::clock {
namespace {

// The years the C runtime's strftime formats: 0 to 9999.
constexpr std::int64_t kFirstSecondOfYear0 = -62167219200;
constexpr std::int64_t kLastSecondOfYear9999 = 253402300799;
// From 1601-01-01, where FILETIME counts from, to 1970-01-01.
constexpr std::int64_t kFileTimeEpochSeconds = 11644473600;
constexpr std::int64_t kFileTimeTicksPerSecond = 10'000'000;

std::tm calendar_fields(std::int64_t seconds, const char* what) {
  if (seconds < kFirstSecondOfYear0 || seconds > kLastSecondOfYear9999)
    throw ValueError(std::string("timestamp out of range for a ") + what + " date");
  using namespace std::chrono;
  const sys_seconds instant{std::chrono::seconds{seconds}};
  const sys_days day = floor<days>(instant);
  const year_month_day date{day};
  const hh_mm_ss time{instant - day};
  std::tm fields{};
  fields.tm_year = static_cast<int>(date.year()) - 1900;
  fields.tm_mon = static_cast<int>(static_cast<unsigned>(date.month())) - 1;
  fields.tm_mday = static_cast<int>(static_cast<unsigned>(date.day()));
  fields.tm_hour = static_cast<int>(time.hours().count());
  fields.tm_min = static_cast<int>(time.minutes().count());
  fields.tm_sec = static_cast<int>(time.seconds().count());
  fields.tm_wday = static_cast<int>(weekday{day}.c_encoding());
  fields.tm_yday = static_cast<int>((day - sys_days{date.year() / January / 1}).count());
  return fields;
}

// The offset from UTC in force at `seconds` in the system's time zone, with the daylight-
// saving rules of that year. SYSTEMTIME begins in 1601; before it, the standard offset.
struct LocalOffset {
  std::int64_t seconds;
  bool daylight;
};

LocalOffset local_offset(std::int64_t seconds) {
  auto failed = [] {
    return OsError("cannot find the local time", static_cast<int>(::GetLastError()));
  };
  if (seconds < -kFileTimeEpochSeconds) {
    TIME_ZONE_INFORMATION zone{};
    if (::GetTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID) throw failed();
    return {-static_cast<std::int64_t>(zone.Bias + zone.StandardBias) * 60, false};
  }
  ULARGE_INTEGER utc_ticks{};
  utc_ticks.QuadPart =
      static_cast<ULONGLONG>(seconds + kFileTimeEpochSeconds) * kFileTimeTicksPerSecond;
  const FILETIME utc_file{utc_ticks.LowPart, utc_ticks.HighPart};
  SYSTEMTIME utc{};
  if (!::FileTimeToSystemTime(&utc_file, &utc)) throw failed();
  // The zone's rules of that year (a null zone: the system's own, dynamic rules included).
  TIME_ZONE_INFORMATION zone{};
  if (!::GetTimeZoneInformationForYear(utc.wYear, nullptr, &zone)) throw failed();
  SYSTEMTIME local{};
  FILETIME local_file{};
  if (!::SystemTimeToTzSpecificLocalTime(&zone, &utc, &local) ||
      !::SystemTimeToFileTime(&local, &local_file))
    throw failed();
  ULARGE_INTEGER local_ticks{};
  local_ticks.LowPart = local_file.dwLowDateTime;
  local_ticks.HighPart = local_file.dwHighDateTime;
  const std::int64_t offset = (static_cast<std::int64_t>(local_ticks.QuadPart) -
                               static_cast<std::int64_t>(utc_ticks.QuadPart)) /
                              kFileTimeTicksPerSecond;
  return {offset, offset != -static_cast<std::int64_t>(zone.Bias + zone.StandardBias) * 60};
}

// `format` with each %z replaced by the offset as +hhmm: the C runtime's %z gives the
// zone's name instead.
std::string with_offset(const char* format, std::int64_t offset_seconds) {
  char offset[8];
  const std::int64_t minutes = (offset_seconds < 0 ? -offset_seconds : offset_seconds) / 60;
  std::snprintf(offset, sizeof offset, "%c%02d%02d", offset_seconds < 0 ? '-' : '+',
                static_cast<int>(minutes / 60), static_cast<int>(minutes % 60));
  std::string out;
  for (const char* p = format; *p; ++p) {
    if (p[0] == '%' && p[1] == 'z') {
      out += offset;
      ++p;
    } else if (p[0] == '%' && p[1] != '\0') {
      out += p[0];
      out += *++p;  // "%%" and every other conversion stay whole
    } else {
      out += *p;
    }
  }
  return out;
}

}  // namespace

std::string format_utc(TimePoint instant, const char* format) {
  const std::tm fields = calendar_fields(epoch_seconds(instant), "UTC");
  return detail::strftime_text(fields, with_offset(format, 0).c_str());
}

std::string format_local(std::int64_t seconds, const char* format) {
  if (seconds < kFirstSecondOfYear0 || seconds > kLastSecondOfYear9999)
    throw ValueError("timestamp out of range for a local date");
  const LocalOffset offset = local_offset(seconds);
  std::tm fields = calendar_fields(seconds + offset.seconds, "local");
  fields.tm_isdst = offset.daylight;
  return detail::strftime_text(fields, with_offset(format, offset.seconds).c_str());
}

}  // namespace platform::clock
