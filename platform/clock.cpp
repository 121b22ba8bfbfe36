#include "platform/clock.h"

#include <utility>

#include "platform/clock_format.h"

namespace platform::clock {
namespace {

NowSource& installed_source() {
  static NowSource source;
  return source;
}

}  // namespace

namespace detail {

std::string strftime_text(const std::tm& fields, const char* format) {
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

}  // namespace detail

TimePoint now() {
  const NowSource& source = installed_source();
  return source ? source() : std::chrono::system_clock::now();
}

void set_now_source(NowSource source) { installed_source() = std::move(source); }

std::int64_t epoch_seconds(TimePoint instant) {
  return std::chrono::floor<std::chrono::seconds>(instant.time_since_epoch()).count();
}

}  // namespace platform::clock
