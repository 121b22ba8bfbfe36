#pragma once
// The converter behind platform::charset, one per platform, and what the platforms share.

#include <optional>
#include <string>
#include <string_view>

namespace platform::charset::detail {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// `bytes` in `charset` (not UTF-8, which the caller checks itself) as UTF-8; nothing when
// the platform does not know the charset. A bad or truncated sequence throws the
// UnicodeError of `throw_undecodable`, or with `replacing` becomes one U+FFFD.
std::optional<std::string> convert(std::string_view bytes, std::string_view charset,
                                   bool replacing);

// The error for the undecodable byte at `position`; `incomplete` when the text ends
// inside a sequence.
[[noreturn]] void throw_undecodable(std::string_view bytes, std::string_view charset,
                                    std::size_t position, bool incomplete);

}  // namespace platform::charset::detail
