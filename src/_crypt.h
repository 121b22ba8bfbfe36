#pragma once
// The credential scrambler and the request digest. `encode` shifts each character of a
// text by the code of the key character at the same position (the key repeats), keeps the
// low 8 bits, and writes the UTF-8 of the result as URL-safe Base64; `decode` undoes it.
// The key is a setting passed in by the caller; it is never compiled in.

#include <string>
#include <string_view>

#include "platform/secret_text.h"

namespace trelvo::crypt {

// Scrambles UTF-8 text under `key`. Throws ValueError for an empty key, UnicodeError for
// text that is not UTF-8.
std::string encode(std::string_view clear, std::string_view key);

// Restores text scrambled by `encode` under the same `key`. Throws (with the context
// "decoding scrambled text") for non-ASCII input, wrong Base64 padding or length, bytes that
// are not strict UTF-8, or an empty key; no message holds a byte or a position of the
// restored text, the scrambled text or the key. Every copy made on the way is wiped.
platform::SecretText decode(std::string_view enc, std::string_view key);

// The MD5 of the UTF-8 bytes of `theStr`, as 32 lower-case hexadecimal digits. Throws
// UnicodeError for text holding a lone surrogate or invalid UTF-8.
std::string md5(std::string_view theStr);

}  // namespace trelvo::crypt
