#include "src/_crypt.h"

#include <cstdint>

#include "platform/base64.h"
#include "platform/digest.h"
#include "platform/error.h"
#include "platform/utf8.h"

namespace trelvo::crypt {
namespace {

// The key's characters; positions count characters, so a non-ASCII key still lines up.
std::u32string key_codes(std::string_view key) {
  std::u32string codes = platform::utf8::decode(key);
  if (codes.empty()) throw platform::ValueError("the scrambler key is empty");
  return codes;
}

}  // namespace

std::string encode(std::string_view clear, std::string_view key) {
  const std::u32string k = key_codes(key);
  std::u32string shifted = platform::utf8::decode(clear);
  for (std::size_t i = 0; i < shifted.size(); ++i)
    shifted[i] = (shifted[i] + k[i % k.size()]) % 256;
  return platform::base64::encode_urlsafe(platform::utf8::encode(shifted));
}

std::string decode(std::string_view enc, std::string_view key) {
  return platform::with_context("decoding scrambled text", [&] {
    const std::u32string k = key_codes(key);
    const std::string bytes = platform::base64::decode_urlsafe(enc);
    platform::utf8::require_valid(bytes);
    std::u32string text = platform::utf8::decode(bytes);
    for (std::size_t i = 0; i < text.size(); ++i) {
      // Floored modulo: the difference may be negative when a key character exceeds 255.
      const std::int64_t diff = static_cast<std::int64_t>(text[i]) - k[i % k.size()];
      text[i] = static_cast<char32_t>(((diff % 256) + 256) % 256);
    }
    return platform::utf8::encode(text);
  });
}

std::string md5(std::string_view theStr) {
  platform::utf8::require_valid(theStr);
  return platform::digest::to_hex(platform::digest::md5(theStr));
}

}  // namespace trelvo::crypt
