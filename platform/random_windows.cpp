/*
 * Fills a string with random bytes from the Windows system generator, asking for them in parts;
 * one failed part abandons the whole draw, so a partly filled string is not returned.
 */
#include <windows.h>
// bcrypt.h needs windows.h first.
#include <bcrypt.h>

#include <algorithm>
#include <climits>

#include "platform/error.h"
#include "platform/random.h"

namespace platform::random {

std::string bytes(std::size_t count) {
  std::string out(count, '\0');
  // BCryptGenRandom counts in ULONG; large requests go in parts.
  for (std::size_t filled = 0; filled < count;) {
    const std::size_t part = std::min<std::size_t>(count - filled, ULONG_MAX);
    // The null algorithm handle is valid only together with BCRYPT_USE_SYSTEM_PREFERRED_RNG.
    if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(out.data() + filled),
                                          static_cast<ULONG>(part),
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
      throw Error("CryptoError", "the random generator could not supply bytes");
    filled += part;
  }
  return out;
}

}  // namespace platform::random
