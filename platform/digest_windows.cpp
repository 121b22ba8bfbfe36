/*
 * Computes MD5, SHA-256 and HMAC-SHA256 through Windows CNG and returns the raw digest bytes, not
 * hex. Each public function keeps its own provider in a function-local static, opened on the first
 * call and reused by later ones. It passes that provider to one shared routine, which creates a
 * hash object, feeds it the message and finishes it.
 */
#include <windows.h>
// bcrypt.h needs windows.h first.
#include <bcrypt.h>

#include <algorithm>
#include <climits>

#include "platform/digest.h"
#include "platform/error.h"

namespace platform::digest {
namespace {

// An algorithm provider is opened once and kept: it holds no key, only the algorithm.
class Provider {
 public:
  Provider(const wchar_t* algorithm, ULONG flags) {
    // A failed open does not throw here: the null handle stays for the provider's life, and
    // run_hash reports it on each call.
    if (!BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&handle_, algorithm, nullptr, flags)))
      handle_ = nullptr;
  }
  ~Provider() {
    if (handle_) ::BCryptCloseAlgorithmProvider(handle_, 0);
  }
  Provider(const Provider&) = delete;
  Provider& operator=(const Provider&) = delete;
  BCRYPT_ALG_HANDLE get() const { return handle_; }

 private:
  BCRYPT_ALG_HANDLE handle_ = nullptr;
};

// One hash object per call, destroyed on every way out, so no key outlives its call.
std::string run_hash(const Provider& provider, std::string_view key, std::string_view message,
                     ULONG length, const char* name) {
  auto failed = [&] { return Error("CryptoError", std::string(name) + " failed"); };
  if (!provider.get()) throw Error("CryptoError", std::string(name) + " is not available");
  // ULONG has 32 bits on Windows, so without this check the cast below would silently shorten a
  // longer key.
  if (key.size() > ULONG_MAX) throw ValueError(std::string(name) + " key too long");
  BCRYPT_HASH_HANDLE hash = nullptr;
  auto* key_bytes = reinterpret_cast<PUCHAR>(const_cast<char*>(key.data()));
  if (!BCRYPT_SUCCESS(::BCryptCreateHash(provider.get(), &hash, nullptr, 0,
                                         key.empty() ? nullptr : key_bytes,
                                         static_cast<ULONG>(key.size()), 0)))
    throw failed();
  // Declared only after creation has succeeded, so the destructor never gets a null handle.
  struct Destroy {
    BCRYPT_HASH_HANDLE hash;
    ~Destroy() { ::BCryptDestroyHash(hash); }
  } destroy{hash};
  // BCryptHashData counts in ULONG; larger messages go in parts.
  constexpr std::size_t kPart = std::size_t{1} << 30;
  // A message of 2.5 GiB goes in as 1, 1 and 0.5 GiB; an empty one skips the loop and yields the
  // digest of no bytes.
  for (std::size_t at = 0; at < message.size(); at += kPart) {
    const std::size_t n = std::min(kPart, message.size() - at);
    auto* part = reinterpret_cast<PUCHAR>(const_cast<char*>(message.data() + at));
    if (!BCRYPT_SUCCESS(::BCryptHashData(hash, part, static_cast<ULONG>(n), 0))) throw failed();
  }
  // BCryptFinishHash wants exactly the algorithm's digest size, so `length` must match the
  // provider: 16 for MD5, 32 for SHA-256.
  std::string out(length, '\0');
  if (!BCRYPT_SUCCESS(::BCryptFinishHash(hash, reinterpret_cast<PUCHAR>(out.data()), length, 0)))
    throw failed();
  return out;
}

}  // namespace

std::string md5(std::string_view bytes) {
  static const Provider provider(BCRYPT_MD5_ALGORITHM, 0);
  return run_hash(provider, {}, bytes, 16, "MD5 digest");
}

std::string sha256(std::string_view bytes) {
  static const Provider provider(BCRYPT_SHA256_ALGORITHM, 0);
  return run_hash(provider, {}, bytes, 32, "SHA-256 digest");
}

std::string hmac_sha256(std::string_view key, std::string_view message) {
  // The HMAC flag is set when the provider opens, so this one cannot be shared with sha256.
  static const Provider provider(BCRYPT_SHA256_ALGORITHM, BCRYPT_ALG_HANDLE_HMAC_FLAG);
  return run_hash(provider, key, message, 32, "HMAC-SHA256");
}

}  // namespace platform::digest
