// The JSON writer: one output buffer, ASCII-only escapes, exact integers, python's float
// repr, optional key sorting, and a hook for records it cannot write itself.

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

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

void append_u_escape(std::string& out, unsigned unit) {
  const char escape[6] = {'\\', 'u', kHexDigits[(unit >> 12) & 0xF], kHexDigits[(unit >> 8) & 0xF],
                          kHexDigits[(unit >> 4) & 0xF], kHexDigits[unit & 0xF]};
  out.append(escape, 6);
}

void append_string(std::string& out, const std::string& text) {
  out.push_back('"');
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    const char* run = p;
    while (p < end && kVerbatimByte[static_cast<unsigned char>(*p)]) ++p;
    out.append(run, p);
    if (p == end) break;
    const auto c = static_cast<unsigned char>(*p);
    if (c < 0x80) {
      switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        default: append_u_escape(out, c);
      }
      ++p;
      continue;
    }
    const Sequence s = read_sequence(reinterpret_cast<const unsigned char*>(p),
                                     reinterpret_cast<const unsigned char*>(end), true);
    if (s.error != SequenceError::None)
      throw UnicodeError("text to write is not UTF-8 (bad byte at offset " +
                         std::to_string(p - text.data()) + ")");
    if (s.code_point < 0x10000) {
      append_u_escape(out, s.code_point);
    } else {
      const unsigned offset = s.code_point - 0x10000;
      append_u_escape(out, 0xD800 + (offset >> 10));
      append_u_escape(out, 0xDC00 + (offset & 0x3FF));
    }
    p += s.length;
  }
  out.push_back('"');
}

void append_float(std::string& out, double value) {
  if (std::isnan(value))
    out.append("NaN");
  else if (std::isinf(value))
    out.append(value > 0 ? "Infinity" : "-Infinity");
  else
    out.append(format_float(value));
}

class Writer {
 public:
  Writer(std::string& out, const WriteOptions& options) : out_(out), options_(options) {}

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
    out_.append(buffer, result.ptr);
  }
  void write_held(const BigInteger& i, const Value&) { out_.append(i.decimal); }
  void write_held(double d, const Value&) { append_float(out_, d); }
  void write_held(const std::string& s, const Value&) { append_string(out_, s); }

  void write_held(const Array& items, const Value&) {
    enter();
    out_.push_back('[');
    bool first = true;
    for (const Value& item : items) {
      if (!first) out_.append(", ");
      first = false;
      write(item);
    }
    out_.push_back(']');
    --depth_;
  }

  void write_held(const Object& members, const Value&) {
    enter();
    out_.push_back('{');
    if (options_.sort_keys) {
      // Byte order of the UTF-8 names (lone surrogates in their 3-byte form) is their
      // code-point order.
      std::vector<const Object::Entry*> sorted;
      sorted.reserve(members.size());
      for (const auto& entry : members) sorted.push_back(&entry);
      std::sort(sorted.begin(), sorted.end(),
                [](const Object::Entry* a, const Object::Entry* b) { return a->first < b->first; });
      for (std::size_t i = 0; i < sorted.size(); ++i) write_member(i == 0, *sorted[i]);
    } else {
      bool first = true;
      for (const auto& entry : members) {
        write_member(first, entry);
        first = false;
      }
    }
    out_.push_back('}');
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

  std::string& out_;
  const WriteOptions& options_;
  int depth_ = 0;
};

}  // namespace

std::string write(const Value& value, const WriteOptions& options) {
  std::string out;
  out.reserve(256);
  Writer(out, options).write(value);
  return out;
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
