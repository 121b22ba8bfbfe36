/*
 * Hands wiping and comparison to OpenSSL; texts of different length are unequal before any byte is
 * compared.
 */
#include <openssl/crypto.h>

#include "platform/secret_memory.h"

namespace platform {

void wipe(void* data, std::size_t size) {
  if (size != 0) OPENSSL_cleanse(data, size);
}

bool equal_in_constant_time(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace platform
