#include "platform/aes.h"

#include <climits>
#include <string>

#include "platform/aes_blocks.h"
#include "platform/error.h"

namespace platform::aes {

std::string encrypt_128_cbc(std::string_view key, std::string_view iv, std::string_view plain) {
  if (key.size() != kBlockSize)
    throw ValueError("AES-128 key must be 16 bytes, got " + std::to_string(key.size()));
  if (iv.size() != kBlockSize)
    throw ValueError("AES IV must be 16 bytes, got " + std::to_string(iv.size()));
  if (plain.size() % kBlockSize != 0)
    throw ValueError("AES-CBC input without padding must be a multiple of 16 bytes, got " +
                     std::to_string(plain.size()));
  // Cipher lengths are int or ULONG; refuse what would wrap rather than encrypt a prefix.
  if (plain.size() > static_cast<std::size_t>(INT_MAX) - kBlockSize)
    throw ValueError("AES-CBC input too large");
  return detail::encrypt_blocks(key, iv, plain);
}

}  // namespace platform::aes
