#pragma once
// Random draws from the system's CSPRNG (OpenSSL's RAND_bytes on POSIX, BCryptGenRandom on
// Windows). Key material is made from these, so
// nothing here uses a seeded or predictable generator.

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::random {

// `count` random bytes. Throws Error("CryptoError") when the generator cannot supply them.
std::string bytes(std::size_t count);

// A uniform integer in [0, bound); bound must be above 0 (ValueError otherwise). Draws
// that would favour small values are rejected and drawn again.
std::uint64_t below(std::uint64_t bound);

}  // namespace platform::random
