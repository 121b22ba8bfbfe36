// The JSON reader: recursive descent over the raw bytes, depth-limited, one pass. Error
// messages and positions follow python's json module ("Expecting value: line 1 column 5
// (char 4)"), and a text that is not UTF-8 is reported as such before any syntax error,
// as a reader that decodes the whole text first would.

#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

#include "platform/byte_scan.h"
#include "platform/json.h"
#include "platform/utf8.h"
#include "platform/utf8_sequence.h"

namespace platform::json {
namespace {

using utf8::detail::read_sequence;
using utf8::detail::Sequence;
using utf8::detail::SequenceError;

// Bytes that a string copies as they are: printable ASCII other than '"' and '\\'.
constexpr auto kPlainStringByte = [] {
  std::array<bool, 256> table{};
  for (int c = 0x20; c < 0x80; ++c) table[c] = c != '"' && c != '\\';
  return table;
}();

// The bytes of a word that a string does not copy as they are.
std::uint64_t special_bytes(std::uint64_t word) {
  return byte_scan::below(word, 0x20) | byte_scan::equal(word, '"') |
         byte_scan::equal(word, '\\') | byte_scan::high_bit(word);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The four hex digits at `p` as a number, or -1.
int hex4(const char* p) {
  int value = 0;
  for (int i = 0; i < 4; ++i) {
    const int digit = hex_digit(p[i]);
    if (digit < 0) return -1;
    value = (value << 4) | digit;
  }
  return value;
}

// What is wrong with the sequence at `at`, naming the offending byte.
std::string utf8_problem(const Sequence& bad, const char* at) {
  const std::size_t offending = bad.error == SequenceError::InvalidContinuation ? bad.length : 0;
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%02x", static_cast<unsigned char>(at[offending]));
  switch (bad.error) {
    case SequenceError::Surrogate: return "encoded surrogate";
    case SequenceError::Truncated: return "truncated sequence";
    case SequenceError::InvalidContinuation: return std::string("invalid continuation byte ") + hex;
    default: return std::string("invalid start byte ") + hex;
  }
}

class Reader {
 public:
  explicit Reader(std::string_view text)
      : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

  Value document() {
    if (end_ - p_ >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0)
      fail("Unexpected UTF-8 BOM (decode using utf-8-sig)", p_);
    skip_white_space();
    Value value = parse_value();
    skip_white_space();
    if (p_ != end_) fail("Extra data", p_);
    return value;
  }

 private:
  // Reports the first invalid UTF-8 sequence of the whole text if there is one, since a
  // text that is not UTF-8 is that before it is anything else; else `message` at `at`.
  [[noreturn]] void fail(const char* message, const char* at) const {
    report_invalid_utf8(begin_);
    const std::size_t offset = static_cast<std::size_t>(at - begin_);
    std::size_t line = 1, column = 1, characters = 0;
    for (const char* q = begin_; q < at; ++q) {
      const auto c = static_cast<unsigned char>(*q);
      if ((c & 0xC0) == 0x80) continue;  // continuation bytes are part of one character
      ++characters;
      ++column;
      if (c == '\n') {
        ++line;
        column = 1;
      }
    }
    throw DecodeError(std::string(message) + ": line " + std::to_string(line) + " column " +
                          std::to_string(column) + " (char " + std::to_string(characters) + ")",
                      offset);
  }

  void report_invalid_utf8(const char* from) const {
    const auto* p = reinterpret_cast<const unsigned char*>(from);
    const auto* end = reinterpret_cast<const unsigned char*>(end_);
    while (p < end) {
      if (*p < 0x80) {
        ++p;
        continue;
      }
      const Sequence s = read_sequence(p, end, false);
      if (s.error != SequenceError::None) invalid_utf8(s, reinterpret_cast<const char*>(p));
      p += s.length;
    }
  }

  [[noreturn]] void invalid_utf8(const Sequence& bad, const char* at) const {
    const std::size_t offset = static_cast<std::size_t>(at - begin_);
    throw DecodeError("Invalid UTF-8 (" + utf8_problem(bad, at) +
                          ") at byte " + std::to_string(offset),
                      offset);
  }

  void skip_white_space() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  bool next_is(std::string_view word) const {
    return static_cast<std::size_t>(end_ - p_) >= word.size() &&
           std::memcmp(p_, word.data(), word.size()) == 0;
  }

  Value parse_value() {
    if (p_ == end_) fail("Expecting value", p_);
    switch (*p_) {
      case '"': return Value(parse_string());
      case '{': return parse_object();
      case '[': return parse_array();
      case 'n': return literal("null", Value());
      case 't': return literal("true", Value(true));
      case 'f': return literal("false", Value(false));
      case 'N': return literal("NaN", Value(std::numeric_limits<double>::quiet_NaN()));
      case 'I': return literal("Infinity", Value(std::numeric_limits<double>::infinity()));
      case '-':
        if (next_is("-Infinity")) {
          p_ += 9;
          return Value(-std::numeric_limits<double>::infinity());
        }
        return parse_number();
      default:
        if (is_digit(*p_)) return parse_number();
        fail("Expecting value", p_);
    }
  }

  Value literal(std::string_view word, Value value) {
    if (!next_is(word)) fail("Expecting value", p_);
    p_ += word.size();
    return value;
  }

  void enter(const char* bracket) {
    if (++depth_ > kMaxDepth)
      fail(("Nesting deeper than " + std::to_string(kMaxDepth) + " levels").c_str(), bracket);
  }

  // Items and members collect on shared stacks and move into their container at its end,
  // which then is allocated once at its final size.
  Value parse_array() {
    enter(p_);
    ++p_;
    const std::size_t base = item_stack_.size();
    skip_white_space();
    if (p_ < end_ && *p_ == ']') {
      ++p_;
    } else {
      while (true) {
        item_stack_.push_back(parse_value());
        skip_white_space();
        if (p_ < end_ && *p_ == ']') {
          ++p_;
          break;
        }
        if (p_ == end_ || *p_ != ',') fail("Expecting ',' delimiter", p_);
        ++p_;
        skip_white_space();
      }
    }
    --depth_;
    const auto first = item_stack_.begin() + static_cast<std::ptrdiff_t>(base);
    Array items(std::make_move_iterator(first), std::make_move_iterator(item_stack_.end()));
    item_stack_.erase(first, item_stack_.end());
    return Value(std::move(items));
  }

  Value parse_object() {
    enter(p_);
    ++p_;
    const std::size_t base = member_stack_.size();
    skip_white_space();
    if (p_ < end_ && *p_ == '}') {
      ++p_;
    } else {
      while (true) {
        if (p_ == end_ || *p_ != '"') fail("Expecting property name enclosed in double quotes", p_);
        std::string key = parse_string();
        skip_white_space();
        if (p_ == end_ || *p_ != ':') fail("Expecting ':' delimiter", p_);
        ++p_;
        skip_white_space();
        Value value = parse_value();
        member_stack_.emplace_back(std::move(key), std::move(value));
        skip_white_space();
        if (p_ < end_ && *p_ == '}') {
          ++p_;
          break;
        }
        if (p_ == end_ || *p_ != ',') fail("Expecting ',' delimiter", p_);
        ++p_;
        skip_white_space();
      }
    }
    --depth_;
    const auto first = member_stack_.begin() + static_cast<std::ptrdiff_t>(base);
    Object members;
    members.reserve(static_cast<std::size_t>(member_stack_.end() - first));
    // A member named twice keeps its first position and takes its last value.
    for (auto it = first; it != member_stack_.end(); ++it)
      members.set(std::move(it->first), std::move(it->second));
    member_stack_.erase(first, member_stack_.end());
    return Value(std::move(members));
  }

  // At the opening quote; leaves p_ after the closing one. The text is allocated once at
  // its final size or above, so no dropped buffer keeps a copy of it (texts may be keys).
  std::string parse_string() {
    const char* const quote = p_++;
    const char* run = p_;
    p_ = skip_plain_text(p_);
    if (p_ < end_ && *p_ == '"') {
      std::string plain(run, p_);
      ++p_;
      return plain;
    }
    // Escapes only shorten the text, so the bytes up to the closing quote bound its size.
    std::string out;
    out.reserve(static_cast<std::size_t>(p_ - run) + bytes_to_closing_quote(p_));
    while (true) {
      out.append(run, p_);
      if (p_ == end_) fail("Unterminated string starting at", quote);
      const char c = *p_;
      if (c == '"') {
        ++p_;
        return out;
      }
      if (c != '\\') fail("Invalid control character at", p_);
      parse_escape(out, quote);
      run = p_;
      p_ = skip_plain_text(p_);
    }
  }

  // The bytes from `p` to the first quote that no odd run of backslashes escapes, or to the
  // end of the text.
  std::size_t bytes_to_closing_quote(const char* p) const {
    const char* from = p;
    while (const void* found = std::memchr(from, '"', static_cast<std::size_t>(end_ - from))) {
      const char* const candidate = static_cast<const char*>(found);
      std::size_t backslashes = 0;
      for (const char* b = candidate; b > p && b[-1] == '\\'; --b) ++backslashes;
      if (backslashes % 2 == 0) return static_cast<std::size_t>(candidate - p);
      from = candidate + 1;
    }
    return static_cast<std::size_t>(end_ - p);
  }

  // The end of the run of bytes from `p` that a string copies as they are (validated UTF-8).
  // Works on a local pointer so that it stays in a register.
  const char* skip_plain_text(const char* p) const {
    while (p < end_) {
      if (end_ - p >= 8) {
        const std::uint64_t special = special_bytes(byte_scan::load(p));
        if (special == 0) {
          p += 8;
          continue;
        }
        p += byte_scan::first(special);
      } else if (kPlainStringByte[static_cast<unsigned char>(*p)]) {
        ++p;
        continue;
      }
      if (static_cast<unsigned char>(*p) < 0x80) break;  // quote, backslash or control
      const Sequence s = read_sequence(reinterpret_cast<const unsigned char*>(p),
                                       reinterpret_cast<const unsigned char*>(end_), false);
      if (s.error != SequenceError::None) invalid_utf8(s, p);
      p += s.length;
    }
    return p;
  }

  // At a backslash; appends the escaped character.
  void parse_escape(std::string& out, const char* quote) {
    const char* const backslash = p_++;
    if (p_ == end_) fail("Unterminated string starting at", quote);
    char simple;
    switch (*p_) {
      case '"': simple = '"'; break;
      case '\\': simple = '\\'; break;
      case '/': simple = '/'; break;
      case 'b': simple = '\b'; break;
      case 'f': simple = '\f'; break;
      case 'n': simple = '\n'; break;
      case 'r': simple = '\r'; break;
      case 't': simple = '\t'; break;
      case 'u':
        append_unicode_escape(out);
        return;
      default: fail("Invalid \\escape", backslash);
    }
    out.push_back(simple);
    ++p_;
  }

  // At the 'u' of "\uXXXX". A high surrogate directly followed by an escaped low one makes
  // one code point; any other surrogate is kept alone, in its 3-byte form.
  void append_unicode_escape(std::string& out) {
    const char* const u = p_;
    if (end_ - u <= 5) fail("Invalid \\uXXXX escape", u);
    int code_point = hex4(u + 1);
    if (code_point < 0) fail("Invalid \\uXXXX escape", u);
    p_ += 5;
    if (code_point >= 0xD800 && code_point <= 0xDBFF && end_ - p_ > 6 && p_[0] == '\\' &&
        p_[1] == 'u') {
      const int low = hex4(p_ + 2);
      if (low < 0) fail("Invalid \\uXXXX escape", p_ + 1);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        code_point = 0x10000 + ((code_point - 0xD800) << 10) + (low - 0xDC00);
        p_ += 6;
      }
    }
    utf8::append(out, static_cast<char32_t>(code_point));
  }

  // Integer grammar gives an exact integer; a fraction or exponent gives a double.
  Value parse_number() {
    const char* const start = p_;
    const bool negative = *p_ == '-';
    if (negative) ++p_;
    if (p_ == end_ || !is_digit(*p_)) fail("Expecting value", start);
    const char* const int_begin = p_;
    if (*p_ == '0')
      ++p_;
    else
      while (p_ < end_ && is_digit(*p_)) ++p_;
    const char* const int_end = p_;
    const char* frac_begin = p_;
    const char* frac_end = p_;
    bool is_float = false;
    if (end_ - p_ >= 2 && *p_ == '.' && is_digit(p_[1])) {
      is_float = true;
      frac_begin = ++p_;
      while (p_ < end_ && is_digit(*p_)) ++p_;
      frac_end = p_;
    }
    std::int64_t exponent = 0;
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      const char* const e = p_++;
      bool negative_exponent = false;
      if (p_ < end_ && (*p_ == '-' || *p_ == '+')) negative_exponent = *p_++ == '-';
      if (p_ < end_ && is_digit(*p_)) {
        is_float = true;
        constexpr std::int64_t kSaturated = std::int64_t{1} << 40;
        for (; p_ < end_ && is_digit(*p_); ++p_)
          if (exponent < kSaturated) exponent = exponent * 10 + (*p_ - '0');
        if (negative_exponent) exponent = -exponent;
      } else {
        p_ = e;  // "1e" is the integer 1 followed by whatever comes next
      }
    }
    if (!is_float) return integer(start);
    double value;
    const auto result = std::from_chars(start, p_, value);
    if (result.ec == std::errc()) return Value(value);
    // Out of range: overflow reads as infinity, underflow as zero, as python's float() does.
    const double magnitude = decimal_exponent(int_begin, int_end, frac_begin, frac_end, exponent) > 0
                                 ? std::numeric_limits<double>::infinity()
                                 : 0.0;
    return Value(negative ? -magnitude : magnitude);
  }

  Value integer(const char* start) const {
    std::int64_t small;
    const auto result = std::from_chars(start, p_, small);
    if (result.ec == std::errc()) return Value(small);
    return Value(BigInteger{std::string(start, p_)});
  }

  // The power of ten of the leading non-zero digit (zero digits only: 0).
  static std::int64_t decimal_exponent(const char* int_begin, const char* int_end,
                                       const char* frac_begin, const char* frac_end,
                                       std::int64_t exponent) {
    for (const char* q = int_begin; q < int_end; ++q)
      if (*q != '0') return (int_end - q - 1) + exponent;
    for (const char* q = frac_begin; q < frac_end; ++q)
      if (*q != '0') return -(q - frac_begin + 1) + exponent;
    return 0;
  }

  const char* const begin_;
  const char* p_;
  const char* const end_;
  int depth_ = 0;
  std::vector<Value> item_stack_;
  std::vector<Object::Entry> member_stack_;
};

}  // namespace

Value parse(std::string_view text) { return Reader(text).document(); }

}  // namespace platform::json
