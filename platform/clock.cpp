#include "platform/clock.h"

#include <ctime>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/clock_format.h"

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

}  // namespace platform::clock
