#pragma once
// Case-insensitive comparison of protocol tokens (header names, media types, charset and
// parameter names). Only A-Z fold; other bytes compare as they are.

#include <algorithm>
#include <string_view>

namespace platform::ascii {

constexpr char to_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return to_lower(x) == to_lower(y); });
}

}  // namespace platform::ascii
