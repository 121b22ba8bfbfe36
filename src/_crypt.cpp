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
  std::u32string codes;
  try {
    codes = platform::utf8::decode(key);
  } catch (const platform::UnicodeError&) {
    // Not nested: the decoder's message names a byte and a position of the key.
    throw platform::UnicodeError("the scrambler key is not valid UTF-8");
  }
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

platform::SecretText decode(std::string_view enc, std::string_view key) {
  return platform::with_context("decoding scrambled text", [&] {
    std::u32string k = key_codes(key);
    const platform::WipeOnExit wipe_key(k);
    std::string bytes = platform::base64::decode_urlsafe(enc);
    const platform::WipeOnExit wipe_bytes(bytes);
    platform::utf8::require_valid_secret(bytes, "the scrambled text does not decode to UTF-8");
    std::u32string text = platform::utf8::decode(bytes);
    const platform::WipeOnExit wipe_text(text);
    // Every restored code is below 256, so it takes one or two UTF-8 bytes: room for two
    // each keeps the restored key in one buffer.
    std::string clear;
    clear.reserve(text.size() * 2);
    const platform::WipeOnExit wipe_clear(clear);
    for (std::size_t i = 0; i < text.size(); ++i) {
      // Floored modulo: the difference may be negative when a key character exceeds 255.
      const std::int64_t diff = static_cast<std::int64_t>(text[i]) - k[i % k.size()];
      platform::utf8::append(clear, static_cast<char32_t>(((diff % 256) + 256) % 256));
    }
    return platform::SecretText(clear);
  });
}

std::string md5(std::string_view theStr) {
  platform::utf8::require_valid(theStr);
  return platform::digest::to_hex(platform::digest::md5(theStr));
}

}  // namespace trelvo::crypt
