/*
 * Validates header fields and time limits, and words the errors for exceeded limits. Bad input
 * throws ValueError at once, but total_time_ran_out and answer_too_large only return an HttpError,
 * which the caller must throw.
 */
#include "platform/http_checks.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>
#include <string_view>

#include "platform/error.h"

namespace platform {
namespace {

bool valid_header_name(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return std::isalnum(c) || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
  });
}

bool valid_header_value(std::string_view value) {
  // The explicit length 3 keeps the NUL in the search set; a plain C string would end before it.
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

}  // namespace

void check_headers(const OrderedMap<std::string>& headers) {
  for (const auto& [name, value] : headers) {
    if (!valid_header_name(name)) throw ValueError("invalid header name: " + name);
    if (!valid_header_value(value))
      throw ValueError("invalid value of header " + name + ": it holds a line break or NUL");
  }
}

std::chrono::milliseconds timeout_milliseconds(double seconds, const char* which) {
  // WinHTTP and libcurl count in signed 32-bit milliseconds on some platforms.
  constexpr double kMaxSeconds = INT32_MAX / 1000.0;
  // NaN fails both range comparisons, so without isfinite it would reach the conversion below.
  if (!std::isfinite(seconds) || seconds <= 0)
    throw ValueError(std::string(which) + " time-out must be a positive number of seconds");
  if (seconds > kMaxSeconds)
    throw ValueError(std::string(which) + " time-out must be at most " +
                     format_seconds(kMaxSeconds));
  // Rounding up keeps a tiny wait from becoming 0: 0.0004 s gives 1 ms.
  return std::chrono::milliseconds(static_cast<std::int64_t>(std::ceil(seconds * 1000)));
}

std::string format_seconds(double seconds) {
  std::string text = std::to_string(seconds);
  // to_string writes six decimals, so 0.25 starts as "0.250000" and 10 as "10.000000". The point
  // stops the trimming, so 10 keeps its own zero; a point left at the end goes next.
  text.erase(text.find_last_not_of('0') + 1);
  if (text.back() == '.') text.pop_back();
  return text + " s";
}

HttpError total_time_ran_out(double total_seconds) {
  return HttpError("Timeout", "the time limit of " + format_seconds(total_seconds) +
                                  " for the whole exchange ran out");
}

HttpError answer_too_large(std::uint64_t max_body_bytes) {
  constexpr std::uint64_t kMiB = 1024 * 1024;
  std::string limit = std::to_string(max_body_bytes) + " bytes";
  // 1048576 becomes "1048576 bytes (1 MiB)"; 1500000 is no whole number of MiB and is given in
  // bytes alone.
  if (max_body_bytes >= kMiB && max_body_bytes % kMiB == 0)
    limit += " (" + std::to_string(max_body_bytes / kMiB) + " MiB)";
  return HttpError("ResponseTooLarge",
                   "the answer body exceeds the limit of " + limit + "; the transfer was stopped");
}

}  // namespace platform
