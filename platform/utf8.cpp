/*
 * Checks, decodes and encodes UTF-8, leaving the recognition of a single sequence to
 * read_sequence. The checks first run a quick scan that only answers yes or no; the slower walk,
 * which tracks the character position, supplies the detailed error. Decoding accepts surrogates,
 * while the checks refuse them.
 */
#include "platform/utf8.h"

#include <cstdio>

#include "platform/utf8_sequence.h"

namespace platform::utf8 {
namespace {

using detail::read_sequence;
using detail::Sequence;
using detail::SequenceError;

// `digits` is a minimum width, padded with zeros: hex(10, 2) gives "0a", and a longer value is not
// cut.
std::string hex(unsigned value, int digits) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%0*x", digits, value);
  return buffer;
}

// The message for a bad sequence at character index `position`, worded like python's codec.
[[noreturn]] void fail(const Sequence& bad, unsigned char byte, std::size_t position) {
  const std::string where = " in position " + std::to_string(position) + ": ";
  switch (bad.error) {
    case SequenceError::Surrogate:
      throw UnicodeError("'utf-8' codec can't encode character '\\u" + hex(bad.code_point, 4) +
                         "'" + where + "surrogates not allowed");
    case SequenceError::Truncated:
      throw UnicodeError("'utf-8' codec can't decode byte 0x" + hex(byte, 2) + where +
                         "unexpected end of data");
    case SequenceError::InvalidContinuation:
      throw UnicodeError("'utf-8' codec can't decode byte 0x" + hex(byte, 2) + where +
                         "invalid continuation byte");
    default:
      throw UnicodeError("'utf-8' codec can't decode byte 0x" + hex(byte, 2) + where +
                         "invalid start byte");
  }
}

template <class OnCodePoint>
void walk(std::string_view text, bool allow_surrogates, OnCodePoint&& on_code_point) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  std::size_t position = 0;
  while (p < end) {
    const Sequence s = read_sequence(p, end, allow_surrogates);
    // The byte reported is the first of the bad sequence, even when a later one is at fault. The
    // position counts characters: in the bytes C3 A9 FF, the FF is reported at position 1, not 2.
    if (s.error != SequenceError::None) fail(s, *p, position);
    on_code_point(s.code_point);
    p += s.length;
    ++position;
  }
}

bool is_valid(std::string_view text) {
  // Plain ASCII is the common case and needs no decoding.
  std::size_t i = 0;
  while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
  // Each ASCII byte is a whole sequence, so decoding can start at index i without landing inside
  // one.
  const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + i;
  const auto* end = reinterpret_cast<const unsigned char*>(text.data()) + text.size();
  while (p < end) {
    const Sequence s = read_sequence(p, end, false);
    if (s.error != SequenceError::None) return false;
    p += s.length;
  }
  return true;
}

}  // namespace

void require_valid(std::string_view text) {
  // The walk refuses the same sequences as is_valid, so it throws here; its callback has nothing
  // to do.
  if (!is_valid(text)) walk(text, false, [](char32_t) {});
}

// Skips the walk, whose message would quote a byte of the text.
void require_valid_secret(std::string_view text, const char* message) {
  if (!is_valid(text)) throw UnicodeError(message);
}

std::u32string decode(std::string_view text) {
  std::u32string out;
  // A code point takes at least one byte, so the byte count is enough room.
  out.reserve(text.size());
  walk(text, true, [&out](char32_t cp) { out.push_back(cp); });
  return out;
}

void append(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    // U+00E9 splits into 3 and 0x29, giving the bytes C3 A9.
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    // Surrogates also take this branch, unchecked: U+D800 becomes ED A0 80.
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp <= 0x10FFFF) {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    throw UnicodeError("code point 0x" + hex(static_cast<unsigned>(cp), 1) +
                       " is beyond U+10FFFF");
  }
}

std::string encode(std::u32string_view code_points) {
  std::string out;
  out.reserve(code_points.size());
  for (char32_t cp : code_points) append(out, cp);
  return out;
}

}  // namespace platform::utf8
