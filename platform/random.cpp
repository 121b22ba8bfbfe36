#include "platform/random.h"

#include <cstring>

#include "platform/error.h"

namespace platform::random {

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
