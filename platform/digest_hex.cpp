/*
 * Turns each byte into two digits, high half first: 0xAF becomes "af".
 */
#include <string>

#include "platform/digest.h"

namespace platform::digest {

std::string to_hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  // With a signed char, bytes from 0x80 up would give negative indexes.
  for (unsigned char b : bytes) {
    hex.push_back(kDigits[b >> 4]);
    hex.push_back(kDigits[b & 0x0f]);
  }
  return hex;
}

}  // namespace platform::digest
