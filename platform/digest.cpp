#include "platform/digest.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <memory>

#include "platform/error.h"

namespace platform::digest {
namespace {

// OpenSSL 3 looks an algorithm up again on every call that names it by a legacy handle;
// fetching once and reusing one context per thread keeps signing close to the bare cost.
const EVP_MD* fetched(const char* name) {
  EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
  if (!md) throw Error("CryptoError", std::string("digest ") + name + " is not available");
  return md;
}

struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
struct MacCtxFree {
  void operator()(EVP_MAC_CTX* ctx) const { EVP_MAC_CTX_free(ctx); }
};

std::string evp_digest(const EVP_MD* type, std::string_view bytes, const char* name) {
  thread_local std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!ctx || EVP_DigestInit_ex2(ctx.get(), type, nullptr) != 1 ||
      EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size()) != 1 ||
      EVP_DigestFinal_ex(ctx.get(), out, &length) != 1)
    throw Error("CryptoError", std::string(name) + " digest failed");
  return std::string(reinterpret_cast<const char*>(out), length);
}

EVP_MAC_CTX* new_hmac_sha256_context() {
  static EVP_MAC* const mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  if (!mac) return nullptr;
  EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
  char digest_name[] = "SHA256";
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest_name, 0),
      OSSL_PARAM_construct_end()};
  if (ctx && EVP_MAC_CTX_set_params(ctx, params) != 1) {
    EVP_MAC_CTX_free(ctx);
    return nullptr;
  }
  return ctx;
}

}  // namespace

std::string md5(std::string_view bytes) {
  static const EVP_MD* const type = fetched("MD5");
  return evp_digest(type, bytes, "MD5");
}

std::string sha256(std::string_view bytes) {
  static const EVP_MD* const type = fetched("SHA256");
  return evp_digest(type, bytes, "SHA-256");
}

std::string hmac_sha256(std::string_view key, std::string_view message) {
  thread_local std::unique_ptr<EVP_MAC_CTX, MacCtxFree> ctx(new_hmac_sha256_context());
  // A null key pointer means "keep the previous key"; any valid pointer works for length 0.
  static const unsigned char kEmpty = 0;
  const auto* key_data = key.empty() ? &kEmpty : reinterpret_cast<const unsigned char*>(key.data());
  unsigned char out[EVP_MAX_MD_SIZE];
  std::size_t length = 0;
  if (!ctx || EVP_MAC_init(ctx.get(), key_data, key.size(), nullptr) != 1 ||
      EVP_MAC_update(ctx.get(), reinterpret_cast<const unsigned char*>(message.data()),
                     message.size()) != 1 ||
      EVP_MAC_final(ctx.get(), out, &length, sizeof out) != 1)
    throw Error("CryptoError", "HMAC-SHA256 failed");
  return std::string(reinterpret_cast<const char*>(out), length);
}

}  // namespace platform::digest
