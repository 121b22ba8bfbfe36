#include <openssl/rand.h>

#include <algorithm>
#include <climits>

#include "platform/error.h"
#include "platform/random.h"

namespace platform::random {

std::string bytes(std::size_t count) {
  std::string out(count, '\0');
  std::size_t filled = 0;
  // RAND_bytes takes an int length; large requests go in int-sized chunks.
  while (filled < count) {
    const std::size_t chunk = std::min<std::size_t>(count - filled, INT_MAX);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data() + filled),
                   static_cast<int>(chunk)) != 1)
      throw Error("CryptoError", "the random generator could not supply bytes");
    filled += chunk;
  }
  return out;
}

}  // namespace platform::random
