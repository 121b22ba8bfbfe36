// The JSON writer: staged output, ASCII-only escapes, exact integers, python's float
// repr, optional key sorting, and a hook for records it cannot write itself.

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/byte_scan.h"
#include "platform/json.h"
#include "platform/utf8_sequence.h"

namespace platform::json {
namespace {

using utf8::detail::read_sequence;
using utf8::detail::Sequence;
using utf8::detail::SequenceError;

// Bytes written as they are: space..'~' other than '"' and '\\'.
constexpr auto kVerbatimByte = [] {
  std::array<bool, 256> table{};
  for (int c = 0x20; c < 0x7F; ++c) table[c] = c != '"' && c != '\\';
  return table;
}();

constexpr char kHexDigits[] = "0123456789abcdef";

// The bytes of a word that are not written as they are.
std::uint64_t special_bytes(std::uint64_t word) {
  return byte_scan::below(word, 0x20) | byte_scan::equal(word, '"') |
         byte_scan::equal(word, '\\') | byte_scan::equal(word, 0x7F) | byte_scan::high_bit(word);
}

// The output text. Writes go through a raw pointer into a small staging buffer (so that the
// string fast paths need no capacity check per byte), which moves to the text when full.
// The text is reserved up front at an estimate of its final size: growing it by doubling
// would copy it and touch fresh memory again at every step, a large part of the cost of
// writing a large value.
class Output {
 public:
  static constexpr std::size_t kStage = 64 * 1024;

  explicit Output(std::size_t size_hint) { text_.reserve(size_hint); }

  // Room for `n` more bytes (n <= kStage); returns where they go.
  char* room(std::size_t n) {
    if (kStage - used_ < n) flush();
    return stage_.get() + used_;
  }
  void commit(const char* end) { used_ = static_cast<std::size_t>(end - stage_.get()); }
  void append(std::string_view s) {
    if (s.size() > kStage / 2) {
      flush();
      text_.append(s);
      return;
    }
    std::memcpy(room(s.size()), s.data(), s.size());
    used_ += s.size();
  }
  void push(char c) {
    *room(1) = c;
    ++used_;
  }
  std::string take() && {
    flush();
    return std::move(text_);
  }

 private:
  void flush() {
    text_.append(stage_.get(), used_);
    used_ = 0;
  }

  std::string text_;
  std::unique_ptr<char[]> stage_{new char[kStage]};  // uninitialised: written before read
  std::size_t used_ = 0;
};

// An estimate of the written size of `value`, to reserve the text once: it visits at most
// `budget` values and scales up from the items it saw of a larger container (custom
// records count nothing). A low estimate only costs the text a regrowth.
std::size_t size_estimate(const Value& value, std::size_t& budget, int depth = 0) {
  if (budget == 0 || depth > kMaxDepth) return 0;
  --budget;
  return value.visit([&budget, depth](const auto& held) -> std::size_t {
    using T = std::decay_t<decltype(held)>;
    if constexpr (std::is_same_v<T, std::string>) {
      return 2 + 2 * held.size();  // between plain ASCII and text that is all escapes
    } else if constexpr (std::is_same_v<T, BigInteger>) {
      return held.decimal.size();
    } else if constexpr (std::is_same_v<T, Array> || std::is_same_v<T, Object>) {
      std::size_t seen = 0, size = 0;
      for (const auto& item : held) {
        if (budget == 0) break;
        if constexpr (std::is_same_v<T, Array>)
          size += 2 + size_estimate(item, budget, depth + 1);
        else
          size += 6 + 2 * item.first.size() + size_estimate(item.second, budget, depth + 1);
        ++seen;
      }
      return 2 + (seen == 0 ? 0 : size / seen * held.size());
    } else {
      return 24;  // the longest number or word ("-2.2250738585072014e-308")
    }
  });
}

inline char* put_u_escape(char* o, unsigned unit) {
  o[0] = '\\';
  o[1] = 'u';
  o[2] = kHexDigits[(unit >> 12) & 0xF];
  o[3] = kHexDigits[(unit >> 8) & 0xF];
  o[4] = kHexDigits[(unit >> 4) & 0xF];
  o[5] = kHexDigits[unit & 0xF];
  return o + 6;
}

// Writes one character of `text` at `p` that is not written as it is; advances `p` and
// returns the new output position.
inline char* put_escaped(char* o, const char*& p, const char* end, const std::string& text) {
  const auto c = static_cast<unsigned char>(*p);
  if (c >= 0x80) {
    const Sequence s = read_sequence(reinterpret_cast<const unsigned char*>(p),
                                     reinterpret_cast<const unsigned char*>(end), true);
    if (s.error != SequenceError::None)
      throw UnicodeError("text to write is not UTF-8 (bad byte at offset " +
                         std::to_string(p - text.data()) + ")");
    p += s.length;
    if (s.code_point < 0x10000) return put_u_escape(o, s.code_point);
    const unsigned offset = s.code_point - 0x10000;
    o = put_u_escape(o, 0xD800 + (offset >> 10));
    return put_u_escape(o, 0xDC00 + (offset & 0x3FF));
  }
  ++p;
  char short_form;
  switch (c) {
    case '"': short_form = '"'; break;
    case '\\': short_form = '\\'; break;
    case '\b': short_form = 'b'; break;
    case '\f': short_form = 'f'; break;
    case '\n': short_form = 'n'; break;
    case '\r': short_form = 'r'; break;
    case '\t': short_form = 't'; break;
    default: return put_u_escape(o, c);
  }
  o[0] = '\\';
  o[1] = short_form;
  return o + 2;
}

void append_string(Output& out, const std::string& text) {
  // Works in slices so that the room asked for stays small even for a huge text.
  constexpr std::size_t kSlice = 4096;
  out.push('"');
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    const char* const stop = p + std::min<std::size_t>(kSlice, static_cast<std::size_t>(end - p));
    char* o = out.room(6 * (kSlice + 8));  // no input byte takes more than six output bytes
    while (p < stop) {
      if (end - p >= 8) {
        // Copies the whole word, then keeps only its bytes before the first special one.
        const std::uint64_t word = byte_scan::load(p);
        std::memcpy(o, &word, 8);
        const std::uint64_t special = special_bytes(word);
        const unsigned plain = special == 0 ? 8 : byte_scan::first(special);
        o += plain;
        p += plain;
        if (plain == 8) continue;
        o = put_escaped(o, p, end, text);
      } else if (kVerbatimByte[static_cast<unsigned char>(*p)]) {
        *o++ = *p++;
      } else {
        o = put_escaped(o, p, end, text);
      }
    }
    out.commit(o);
  }
  out.push('"');
}

void append_float(Output& out, double value) {
  if (std::isnan(value))
    out.append("NaN");
  else if (std::isinf(value))
    out.append(value > 0 ? "Infinity" : "-Infinity");
  else
    out.append(format_float(value));
}

class Writer {
 public:
  Writer(Output& out, const WriteOptions& options) : out_(out), options_(options) {}

  void write(const Value& value) {
    value.visit([this, &value](const auto& held) { write_held(held, value); });
  }

 private:
  using CustomPtr = std::shared_ptr<const Custom>;

  void write_held(std::monostate, const Value&) { out_.append("null"); }
  void write_held(bool b, const Value&) { out_.append(b ? "true" : "false"); }
  void write_held(std::int64_t i, const Value&) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, i);
    out_.append(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
  }
  void write_held(const BigInteger& i, const Value&) { out_.append(i.decimal); }
  void write_held(double d, const Value&) { append_float(out_, d); }
  void write_held(const std::string& s, const Value&) { append_string(out_, s); }

  void write_held(const Array& items, const Value&) {
    enter();
    out_.push('[');
    bool first = true;
    for (const Value& item : items) {
      if (!first) out_.append(", ");
      first = false;
      write(item);
    }
    out_.push(']');
    --depth_;
  }

  void write_held(const Object& members, const Value&) {
    enter();
    out_.push('{');
    if (options_.sort_keys) {
      // Byte order of the UTF-8 names (lone surrogates in their 3-byte form) is their
      // code-point order.
      const std::vector<const Object::Entry*> sorted = members.sorted_by_key();
      for (std::size_t i = 0; i < sorted.size(); ++i) write_member(i == 0, *sorted[i]);
    } else {
      bool first = true;
      for (const auto& entry : members) {
        write_member(first, entry);
        first = false;
      }
    }
    out_.push('}');
    --depth_;
  }

  void write_held(const CustomPtr&, const Value& value) {
    if (!options_.hook) unwritable(value);
    // The hook may return another record; the depth guard stops a hook that never settles.
    enter();
    write(options_.hook(value));
    --depth_;
  }

  void write_member(bool first, const Object::Entry& entry) {
    if (!first) out_.append(", ");
    append_string(out_, entry.first);
    out_.append(": ");
    write(entry.second);
  }

  void enter() {
    if (++depth_ > kMaxDepth)
      throw ValueError("value nested deeper than " + std::to_string(kMaxDepth) +
                       " levels cannot be written (or a write hook never settles)");
  }

  Output& out_;
  const WriteOptions& options_;
  int depth_ = 0;
};

}  // namespace

std::string write(const Value& value, const WriteOptions& options) {
  std::size_t budget = 4096;
  Output out(size_estimate(value, budget));
  Writer(out, options).write(value);
  return std::move(out).take();
}

void unwritable(const Value& value) {
  throw TypeError("Object of type " + value.type_name() + " is not JSON serializable");
}

std::string format_float(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  // Shortest round-trip digits in scientific form, then laid out as python's repr does.
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  const bool negative = text.front() == '-';
  const std::size_t e_at = text.find('e');
  std::string digits;
  for (char c : text.substr(negative ? 1 : 0, e_at - (negative ? 1 : 0)))
    if (c != '.') digits.push_back(c);
  int exponent = 0;
  std::from_chars(text.data() + e_at + (text[e_at + 1] == '+' ? 2 : 1), text.data() + text.size(),
                  exponent);
  std::string out = negative ? "-" : "";
  const int count = static_cast<int>(digits.size());
  if (exponent >= -4 && exponent < 16) {
    if (exponent < 0) {
      out += "0.";
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out += digits;
    } else if (count <= exponent + 1) {
      out += digits;
      out.append(static_cast<std::size_t>(exponent + 1 - count), '0');
      out += ".0";
    } else {
      out.append(digits, 0, static_cast<std::size_t>(exponent + 1));
      out.push_back('.');
      out.append(digits, static_cast<std::size_t>(exponent + 1));
    }
    return out;
  }
  out.push_back(digits[0]);
  if (count > 1) {
    out.push_back('.');
    out.append(digits, 1);
  }
  out.push_back('e');
  out.push_back(exponent < 0 ? '-' : '+');
  const int magnitude = exponent < 0 ? -exponent : exponent;
  if (magnitude < 10) out.push_back('0');
  out += std::to_string(magnitude);
  return out;
}

}  // namespace platform::json
