#pragma once
// AES-128 in CBC mode over whole blocks, with a caller-given IV and no padding of the
// cipher's own (callers fill to the block size themselves), from OpenSSL's EVP interface on POSIX
// and CNG on Windows.

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::aes {

constexpr std::size_t kBlockSize = 16;

// The ciphertext of `plain`, as long as `plain`. Throws ValueError when `key` or `iv` is
// not 16 bytes or `plain` is not a whole number of blocks.
std::string encrypt_128_cbc(std::string_view key, std::string_view iv, std::string_view plain);

}  // namespace platform::aes
