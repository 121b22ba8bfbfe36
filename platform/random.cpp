#include "platform/random.h"

#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/error.h"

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

std::uint64_t below(std::uint64_t bound) {
  if (bound == 0) throw ValueError("random bound must be above 0");
  // 2^64 mod bound: values under it would make the low results more likely.
  const std::uint64_t rejected_below = (0 - bound) % bound;
  for (;;) {
    std::uint64_t draw = 0;
    const std::string raw = bytes(sizeof draw);
    std::memcpy(&draw, raw.data(), sizeof draw);
    if (draw >= rejected_below) return draw % bound;
  }
}

}  // namespace platform::random
