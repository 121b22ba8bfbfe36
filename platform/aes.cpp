#include "platform/aes.h"

#include <openssl/evp.h>

#include <climits>
#include <memory>
#include <string>

#include "platform/error.h"

namespace platform::aes {
namespace {

struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

[[noreturn]] void cipher_failed() { throw Error("CryptoError", "AES-128-CBC encryption failed"); }

const unsigned char* as_bytes(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

}  // namespace

std::string encrypt_128_cbc(std::string_view key, std::string_view iv, std::string_view plain) {
  if (key.size() != kBlockSize)
    throw ValueError("AES-128 key must be 16 bytes, got " + std::to_string(key.size()));
  if (iv.size() != kBlockSize)
    throw ValueError("AES IV must be 16 bytes, got " + std::to_string(iv.size()));
  if (plain.size() % kBlockSize != 0)
    throw ValueError("AES-CBC input without padding must be a multiple of 16 bytes, got " +
                     std::to_string(plain.size()));
  // EVP lengths are int; refuse what would wrap rather than encrypt a prefix.
  if (plain.size() > static_cast<std::size_t>(INT_MAX) - kBlockSize)
    throw ValueError("AES-CBC input too large");

  std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> context(EVP_CIPHER_CTX_new());
  if (!context) cipher_failed();
  if (EVP_EncryptInit_ex(context.get(), EVP_aes_128_cbc(), nullptr, as_bytes(key), as_bytes(iv)) != 1)
    cipher_failed();
  EVP_CIPHER_CTX_set_padding(context.get(), 0);

  std::string out(plain.size(), '\0');
  auto* out_bytes = reinterpret_cast<unsigned char*>(out.data());
  int written = 0;
  int final_written = 0;
  if (EVP_EncryptUpdate(context.get(), out_bytes, &written, as_bytes(plain),
                        static_cast<int>(plain.size())) != 1)
    cipher_failed();
  if (EVP_EncryptFinal_ex(context.get(), out_bytes + written, &final_written) != 1) cipher_failed();
  if (static_cast<std::size_t>(written + final_written) != plain.size()) cipher_failed();
  return out;
}

}  // namespace platform::aes
