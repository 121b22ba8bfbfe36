#include <windows.h>
// bcrypt.h needs windows.h first.
#include <bcrypt.h>

#include <string>

#include "platform/aes_blocks.h"
#include "platform/error.h"

namespace platform::aes::detail {
namespace {

[[noreturn]] void cipher_failed() { throw Error("CryptoError", "AES-128-CBC encryption failed"); }

PUCHAR as_bytes(std::string_view text) {
  return reinterpret_cast<PUCHAR>(const_cast<char*>(text.data()));
}

// The AES provider in CBC mode, opened once; it holds no key.
BCRYPT_ALG_HANDLE cbc_provider() {
  static const BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE handle = nullptr;
    if (!BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&handle, BCRYPT_AES_ALGORITHM, nullptr, 0)))
      return BCRYPT_ALG_HANDLE{};
    auto* mode = reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_CBC));
    if (!BCRYPT_SUCCESS(::BCryptSetProperty(handle, BCRYPT_CHAINING_MODE, mode,
                                            sizeof BCRYPT_CHAIN_MODE_CBC, 0))) {
      ::BCryptCloseAlgorithmProvider(handle, 0);
      return BCRYPT_ALG_HANDLE{};
    }
    return handle;
  }();
  return provider;
}

}  // namespace

std::string encrypt_blocks(std::string_view key, std::string_view iv, std::string_view plain) {
  if (plain.empty()) return {};
  const BCRYPT_ALG_HANDLE provider = cbc_provider();
  if (!provider) cipher_failed();
  BCRYPT_KEY_HANDLE key_handle = nullptr;
  if (!BCRYPT_SUCCESS(::BCryptGenerateSymmetricKey(provider, &key_handle, nullptr, 0, as_bytes(key),
                                                   static_cast<ULONG>(key.size()), 0)))
    cipher_failed();
  // The key schedule is destroyed on every way out.
  struct Destroy {
    BCRYPT_KEY_HANDLE key;
    ~Destroy() { ::BCryptDestroyKey(key); }
  } destroy{key_handle};
  // CNG writes the chaining value back into the IV buffer, so it gets a copy.
  std::string chaining(iv);
  std::string out(plain.size(), '\0');
  ULONG written = 0;
  if (!BCRYPT_SUCCESS(::BCryptEncrypt(
          key_handle, as_bytes(plain), static_cast<ULONG>(plain.size()), nullptr,
          as_bytes(chaining), static_cast<ULONG>(chaining.size()),
          reinterpret_cast<PUCHAR>(out.data()), static_cast<ULONG>(out.size()), &written, 0)) ||
      written != plain.size())
    cipher_failed();
  return out;
}

}  // namespace platform::aes::detail
