/*
 * Turns Base64 text into bytes, and standard Base64 into its URL-safe form. Both decoders look
 * characters up in a table built at compile time and feed the 6-bit values to a QuadDecoder, which
 * holds the bits left between characters. They differ in what they do with a character outside the
 * table: the lenient one skips it, the strict one throws.
 */
#include "platform/base64.h"

#include <array>
#include <cstdint>

#include "platform/error.h"

namespace platform::base64 {
namespace {

// Outside 0..63, so it cannot clash with a value; 0 would not do, since it stands for "A".
constexpr std::uint8_t kNotInAlphabet = 0xFF;

// Maps a character to its 6-bit value; "-" and "_" only when `urlsafe` is set.
constexpr std::array<std::uint8_t, 256> make_table(bool urlsafe) {
  std::array<std::uint8_t, 256> table{};
  table.fill(kNotInAlphabet);
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(alphabet[i])] = i;
  if (urlsafe) {
    table['-'] = 62;
    table['_'] = 63;
  }
  return table;
}
constexpr auto kStandardTable = make_table(false);
constexpr auto kUrlsafeTable = make_table(true);

// Collects 6-bit values into bytes, one quad at a time.
class QuadDecoder {
 public:
  explicit QuadDecoder(std::size_t expected) { out_.reserve(expected / 4 * 3 + 3); }

  // Each byte joins the bits kept in `pending_` with the top of the next value. "TWFu" gives 19,
  // 22, 5, 46: 19<<2 | 22>>4 = 77 "M", 6<<4 | 5>>2 = 97 "a", 1<<6 | 46 = 110 "n".
  void push(std::uint8_t sextet) {
    switch (filled_) {
      case 0:
        pending_ = sextet;
        break;
      case 1:
        out_.push_back(static_cast<char>((pending_ << 2) | (sextet >> 4)));
        pending_ = sextet & 0x0F;
        break;
      case 2:
        out_.push_back(static_cast<char>((pending_ << 4) | (sextet >> 2)));
        pending_ = sextet & 0x03;
        break;
      case 3:
        out_.push_back(static_cast<char>((pending_ << 6) | sextet));
        break;
    }
    filled_ = (filled_ + 1) % 4;
  }
  int filled() const { return filled_; }
  // Whole groups of three bytes count as four characters: five characters leave 3 bytes and
  // `filled_` 1, so 3 / 3 * 4 + 1 = 5.
  std::size_t data_characters() const { return out_.size() / 3 * 4 + filled_; }
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
  std::uint8_t pending_ = 0;
  int filled_ = 0;  // data characters of the current quad
};

}  // namespace

std::string encode_urlsafe(std::string_view bytes) {
  std::string out = encode(bytes);
  for (char& c : out) {
    if (c == '+')
      c = '-';
    else if (c == '/')
      c = '_';
  }
  return out;
}

std::string decode_urlsafe(std::string_view text) {
  // Checked over the whole text first, so a non-ASCII byte after the closing padding is rejected
  // too.
  for (unsigned char c : text)
    if (c >= 0x80) throw ValueError("string argument should contain only ASCII characters");

  QuadDecoder quads(text.size());
  int pads = 0;  // "=" seen since the last data character, counted once two data are in
  for (unsigned char c : text) {
    if (c == '=') {
      // With "QQ==", two data characters plus one pad make 3, and the second pad makes 4 and ends
      // the input.
      if (quads.filled() >= 2 && quads.filled() + ++pads >= 4) return quads.take();
      continue;
    }
    const std::uint8_t sextet = kUrlsafeTable[c];
    if (sextet == kNotInAlphabet) continue;
    // Without this reset, the early "=" in "QQ=QQQQ=" would count towards the last quad, which
    // would then pass with one pad.
    pads = 0;
    quads.push(sextet);
  }
  if (quads.filled() == 1)
    throw ValueError("Invalid base64-encoded string: number of data characters (" +
                     std::to_string(quads.data_characters()) +
                     ") cannot be 1 more than a multiple of 4");
  if (quads.filled() != 0) throw ValueError("Incorrect padding");
  return quads.take();
}

std::string decode_strict(std::string_view text) {
  if (text.size() % 4 != 0)
    throw ValueError("Invalid base64-encoded string: length " + std::to_string(text.size()) +
                     " is not a multiple of 4");
  // Stops at two, so a third "=" stays in the loop below and is refused there as outside the
  // alphabet.
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  QuadDecoder quads(text.size());
  for (std::size_t i = 0; i < text.size() - padding; ++i) {
    const std::uint8_t sextet = kStandardTable[static_cast<unsigned char>(text[i])];
    if (sextet == kNotInAlphabet)
      throw ValueError("Invalid base64-encoded string: unexpected character at position " +
                       std::to_string(i));
    quads.push(sextet);
  }
  return quads.take();
}

}  // namespace platform::base64
