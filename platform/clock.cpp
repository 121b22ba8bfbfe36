#include "platform/clock.h"

#include <ctime>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/error.h"

namespace platform::clock {
namespace {

// The source is replaced whole and never changed in place: a reader takes its own share
// under the lock and calls it outside, so a replacement never frees a source in use and a
// source may itself read or replace the clock.
struct InstalledSource {
  std::mutex lock;
  std::shared_ptr<const NowSource> source;
};

InstalledSource& installed() {
  static InstalledSource installed;
  return installed;
}

std::string format_tm(const std::tm& fields, const char* format) {
  // strftime returns 0 both for "buffer too small" and for an empty result, so grow the
  // buffer a few times before taking 0 as the true, empty answer.
  std::string out(64, '\0');
  for (int attempt = 0; attempt < 6; ++attempt) {
    const std::size_t written = std::strftime(out.data(), out.size(), format, &fields);
    if (written > 0) {
      out.resize(written);
      return out;
    }
    out.resize(out.size() * 4);
  }
  return {};
}

}  // namespace

TimePoint now() {
  std::shared_ptr<const NowSource> source;
  {
    const std::lock_guard<std::mutex> guard(installed().lock);
    source = installed().source;
  }
  return source ? (*source)() : std::chrono::system_clock::now();
}

void set_now_source(NowSource source) {
  auto replacement = source ? std::make_shared<const NowSource>(std::move(source)) : nullptr;
  const std::lock_guard<std::mutex> guard(installed().lock);
  installed().source.swap(replacement);
}

std::int64_t epoch_seconds(TimePoint instant) {
  return std::chrono::floor<std::chrono::seconds>(instant.time_since_epoch()).count();
}

std::string format_utc(TimePoint instant, const char* format) {
  const std::time_t seconds = static_cast<std::time_t>(epoch_seconds(instant));
  std::tm fields{};
  if (!::gmtime_r(&seconds, &fields)) throw ValueError("timestamp out of range for a UTC date");
  return format_tm(fields, format);
}

std::string format_local(std::int64_t seconds, const char* format) {
  const auto instant = static_cast<std::time_t>(seconds);
  // localtime_r need not re-read TZ; tzset makes a changed zone take effect.
  ::tzset();
  std::tm fields{};
  if (!::localtime_r(&instant, &fields))
    throw ValueError("timestamp out of range for a local date");
  return format_tm(fields, format);
}

}  // namespace platform::clock
