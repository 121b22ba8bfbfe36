// Reads any bytes as JSON. What reads must write as ASCII, read back to an equal value
// (NaN equal to NaN) and write again to the same text; what does not read must fail with
// a DecodeError, never another error, a crash or a hang.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/json.h"

namespace {

namespace json = platform::json;

bool same(const json::Value& a, const json::Value& b) {
  return a.visit([&b](const auto& left) {
    using T = std::decay_t<decltype(left)>;
    return b.visit([&left](const auto& right) {
      using U = std::decay_t<decltype(right)>;
      if constexpr (!std::is_same_v<T, U>) {
        return false;
      } else if constexpr (std::is_same_v<T, double>) {
        return left == right ? std::signbit(left) == std::signbit(right)
                             : std::isnan(left) && std::isnan(right);
      } else if constexpr (std::is_same_v<T, json::Array>) {
        if (left.size() != right.size()) return false;
        for (std::size_t i = 0; i < left.size(); ++i)
          if (!same(left[i], right[i])) return false;
        return true;
      } else if constexpr (std::is_same_v<T, json::Object>) {
        if (left.size() != right.size()) return false;
        for (auto l = left.begin(), r = right.begin(); l != left.end(); ++l, ++r)
          if (l->first != r->first || !same(l->second, r->second)) return false;
        return true;
      } else {
        return left == right;
      }
    });
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  json::Value value;
  try {
    value = json::parse(input);
  } catch (const json::DecodeError&) {
    return 0;
  }
  const std::string written = json::write(value);
  for (char c : written)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) std::abort();
  const json::Value again = json::parse(written);
  if (!same(value, again)) std::abort();
  if (json::write(again) != written) std::abort();
  json::WriteOptions sorted;
  sorted.sort_keys = true;
  if (json::write(json::parse(json::write(value, sorted)), sorted) != json::write(value, sorted))
    std::abort();
  return 0;
}
