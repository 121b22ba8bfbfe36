#pragma once
// One UTF-8 sequence at a time, for the UTF-8 helpers and the JSON reader and writer.
// Strict per the Unicode well-formed table: no overlongs, nothing above U+10FFFF, no
// truncation; surrogates (ED A0..BF xx) only where the caller allows them.

#include <cstddef>

namespace platform::utf8::detail {

enum class SequenceError { None, InvalidStart, InvalidContinuation, Truncated, Surrogate };

struct Sequence {
  char32_t code_point = 0;
  std::size_t length = 0;  // bytes consumed; on error, the bytes that form the bad prefix
  SequenceError error = SequenceError::None;
};

// Reads the sequence at `p` (p < end). Surrogate forms are read when `allow_surrogates`,
// otherwise reported as SequenceError::Surrogate with their code point.
inline Sequence read_sequence(const unsigned char* p, const unsigned char* end,
                              bool allow_surrogates) {
  const unsigned char lead = p[0];
  if (lead < 0x80) return {lead, 1, SequenceError::None};
  std::size_t length;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  char32_t cp;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    cp = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    cp = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {0, 1, SequenceError::InvalidStart};
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (p + i >= end) return {0, i, SequenceError::Truncated};
    const unsigned char c = p[i];
    const bool in_range = i == 1 ? (c >= low && c <= high) : (c >= 0x80 && c <= 0xBF);
    if (!in_range) return {0, i, SequenceError::InvalidContinuation};
    cp = (cp << 6) | (c & 0x3F);
  }
  if (cp >= 0xD800 && cp <= 0xDFFF && !allow_surrogates)
    return {cp, length, SequenceError::Surrogate};
  return {cp, length, SequenceError::None};
}

}  // namespace platform::utf8::detail
