#pragma once
// Eight bytes at a time scans for the JSON reader's and writer's plain-text fast paths.
// Each mask has the high bit set in the bytes that match; bits above the lowest match may
// be spurious (a borrow runs upwards only from a true match), so the lowest one is exact.

#include <bit>
#include <cstdint>
#include <cstring>

namespace platform::byte_scan {

static_assert(std::endian::native == std::endian::little, "byte order of the word scans");

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

inline std::uint64_t load(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// Bytes below `limit` (limit <= 0x80).
constexpr std::uint64_t below(std::uint64_t word, unsigned limit) {
  return (word - kOnes * limit) & ~word & kHighBits;
}

constexpr std::uint64_t equal(std::uint64_t word, unsigned char byte) {
  const std::uint64_t x = word ^ (kOnes * byte);
  return (x - kOnes) & ~x & kHighBits;
}

constexpr std::uint64_t high_bit(std::uint64_t word) { return word & kHighBits; }

// The index of the first matching byte of a non-zero mask.
constexpr unsigned first(std::uint64_t mask) {
  return static_cast<unsigned>(std::countr_zero(mask)) / 8;
}

}  // namespace platform::byte_scan
