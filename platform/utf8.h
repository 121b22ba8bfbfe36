#pragma once
// UTF-8 helpers. Text inside the system is UTF-8 bytes, where a lone surrogate read from a
// JSON escape is kept as its 3-byte form (ED A0..BF xx); such text has no UTF-8 form and
// is rejected wherever real UTF-8 is needed.

#include <string>
#include <string_view>

#include "platform/error.h"

namespace platform::utf8 {

// Throws UnicodeError when `text` is not valid UTF-8 or holds a lone surrogate; the message
// names the position (in characters) of the first offending character.
void require_valid(std::string_view text);

// For text that holds a key: throws UnicodeError with `message` when `text` is not valid
// UTF-8, so the report names no byte and no position of it.
void require_valid_secret(std::string_view text, const char* message);

// The code points of `text` (lone surrogates included). Throws UnicodeError for bytes that
// are no UTF-8 form of any code point.
std::u32string decode(std::string_view text);

// Appends the UTF-8 form of `code_point` (a surrogate gets its 3-byte form).
void append(std::string& out, char32_t code_point);

// The UTF-8 form of a sequence of code points.
std::string encode(std::u32string_view code_points);

}  // namespace platform::utf8
