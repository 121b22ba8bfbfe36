#pragma once
// Base64 of RFC 4648 over byte strings (std::string holds raw bytes). Encoders always pad
// with "="; decoders throw ValueError and never return partial output.

#include <string>
#include <string_view>

namespace platform::base64 {

// Standard alphabet ("+", "/"), "=" padding.
std::string encode(std::string_view bytes);

// URL-safe alphabet ("-", "_"), "=" padding.
std::string encode_urlsafe(std::string_view bytes);

// Lenient URL-safe decoding: the text must be ASCII; "-"/"_" and also "+"/"/" stand for 62/63;
// other characters outside the alphabet are skipped; a "=" that completes a quad of at least
// two data characters ends the input, other "=" are skipped; an incomplete last quad is an
// error ("Incorrect padding", or the count message for one leftover data character).
std::string decode_urlsafe(std::string_view text);

// Strict standard-alphabet decoding: a multiple of four characters, only the alphabet, and
// at most two "=" at the very end.
std::string decode_strict(std::string_view text);

}  // namespace platform::base64
