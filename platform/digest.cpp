#include "platform/digest.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <memory>

#include "platform/error.h"

namespace platform::digest {
namespace {

std::string evp_digest(const EVP_MD* type, std::string_view bytes, const char* name) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), out, &length, type, nullptr) != 1)
    throw Error("CryptoError", std::string(name) + " digest failed");
  return std::string(reinterpret_cast<const char*>(out), length);
}

}  // namespace

std::string md5(std::string_view bytes) { return evp_digest(EVP_md5(), bytes, "MD5"); }

std::string sha256(std::string_view bytes) { return evp_digest(EVP_sha256(), bytes, "SHA-256"); }

std::string hmac_sha256(std::string_view key, std::string_view message) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // HMAC() takes a null key pointer as "no key"; any valid pointer works for length 0.
  static const unsigned char kEmpty = 0;
  const void* key_data = key.empty() ? &kEmpty : static_cast<const void*>(key.data());
  if (!HMAC(EVP_sha256(), key_data, static_cast<int>(key.size()),
            reinterpret_cast<const unsigned char*>(message.data()), message.size(), out, &length))
    throw Error("CryptoError", "HMAC-SHA256 failed");
  return std::string(reinterpret_cast<const char*>(out), length);
}

std::string to_hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    hex.push_back(kDigits[b >> 4]);
    hex.push_back(kDigits[b & 0x0f]);
  }
  return hex;
}

}  // namespace platform::digest
