/*
 * Encrypts whole blocks with one OpenSSL cipher context per call, so calls share no state. The
 * context is owned by a smart pointer and freed on every exit, throws included. Each failing
 * OpenSSL step ends in the same CryptoError.
 */
#include <openssl/evp.h>

#include <memory>
#include <string>

#include "platform/aes_blocks.h"
#include "platform/error.h"

namespace platform::aes::detail {
namespace {

struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

[[noreturn]] void cipher_failed() { throw Error("CryptoError", "AES-128-CBC encryption failed"); }

const unsigned char* as_bytes(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

}  // namespace

std::string encrypt_blocks(std::string_view key, std::string_view iv, std::string_view plain) {
  std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> context(EVP_CIPHER_CTX_new());
  if (!context) cipher_failed();
  if (EVP_EncryptInit_ex(context.get(), EVP_aes_128_cbc(), nullptr, as_bytes(key), as_bytes(iv)) !=
      1)
    cipher_failed();
  // Left on, padding would add a block of 16 bytes beyond the end of out, which is sized to the
  // input.
  EVP_CIPHER_CTX_set_padding(context.get(), 0);

  std::string out(plain.size(), '\0');
  auto* out_bytes = reinterpret_cast<unsigned char*>(out.data());
  int written = 0;
  int final_written = 0;
  if (EVP_EncryptUpdate(context.get(), out_bytes, &written, as_bytes(plain),
                        static_cast<int>(plain.size())) != 1)
    cipher_failed();
  // With padding off this adds no bytes and fails if a partial block is left over.
  if (EVP_EncryptFinal_ex(context.get(), out_bytes + written, &final_written) != 1) cipher_failed();
  if (static_cast<std::size_t>(written + final_written) != plain.size()) cipher_failed();
  return out;
}

}  // namespace platform::aes::detail
