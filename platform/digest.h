#pragma once
// Digests and MACs over byte strings (std::string holds raw bytes), from OpenSSL's EVP
// interfaces on POSIX and CNG on Windows. Results are raw bytes; `to_hex` writes them as
// lower-case hexadecimal.

#include <string>
#include <string_view>

namespace platform::digest {

std::string md5(std::string_view bytes);                                  // 16 bytes
std::string sha256(std::string_view bytes);                               // 32 bytes
std::string hmac_sha256(std::string_view key, std::string_view message);  // 32 bytes
std::string to_hex(std::string_view bytes);

}  // namespace platform::digest
