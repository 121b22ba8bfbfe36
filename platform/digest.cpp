#include "platform/digest.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <memory>

#include "platform/error.h"
#include "platform/secret_memory.h"

namespace platform::digest {
namespace {

// OpenSSL 3 looks an algorithm up again on every call that names it by a legacy handle, so
// the algorithms are fetched once. No context outlives its call: one left behind would keep
// the last key, or a digest state over key material, until the next call.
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

// The result leaves through a string; the stack copy is wiped, since a MAC can be a key.
std::string taken(unsigned char* out, std::size_t length) {
  std::string result(reinterpret_cast<const char*>(out), length);
  wipe(out, length);
  return result;
}

std::string evp_digest(const EVP_MD* type, std::string_view bytes, const char* name) {
  const std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!ctx || EVP_DigestInit_ex2(ctx.get(), type, nullptr) != 1 ||
      EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size()) != 1 ||
      EVP_DigestFinal_ex(ctx.get(), out, &length) != 1)
    throw Error("CryptoError", std::string(name) + " digest failed");
  return taken(out, length);
}

// A null key pointer means "keep the previous key"; any valid pointer works for length 0.
const unsigned char kEmpty = 0;

// An HMAC-SHA256 context set up with its digest and the empty key, which is no secret. Each
// call works on a copy of it, which is far cheaper than setting up a context anew; the copy
// takes the call's key and is freed, and so cleansed, before the call returns.
EVP_MAC_CTX* new_unkeyed_hmac_sha256_context() {
  static EVP_MAC* const mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  if (!mac) return nullptr;
  EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
  char digest_name[] = "SHA256";
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest_name, 0),
      OSSL_PARAM_construct_end()};
  if (ctx &&
      (EVP_MAC_CTX_set_params(ctx, params) != 1 || EVP_MAC_init(ctx, &kEmpty, 0, nullptr) != 1)) {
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
  thread_local const std::unique_ptr<EVP_MAC_CTX, MacCtxFree> unkeyed(
      new_unkeyed_hmac_sha256_context());
  const std::unique_ptr<EVP_MAC_CTX, MacCtxFree> ctx(unkeyed ? EVP_MAC_CTX_dup(unkeyed.get())
                                                             : nullptr);
  const auto* key_data = key.empty() ? &kEmpty : reinterpret_cast<const unsigned char*>(key.data());
  unsigned char out[EVP_MAX_MD_SIZE];
  std::size_t length = 0;
  if (!ctx || EVP_MAC_init(ctx.get(), key_data, key.size(), nullptr) != 1 ||
      EVP_MAC_update(ctx.get(), reinterpret_cast<const unsigned char*>(message.data()),
                     message.size()) != 1 ||
      EVP_MAC_final(ctx.get(), out, &length, sizeof out) != 1)
    throw Error("CryptoError", "HMAC-SHA256 failed");
  return taken(out, length);
}

}  // namespace platform::digest
