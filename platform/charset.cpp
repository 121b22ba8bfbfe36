#include "platform/charset.h"

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/ascii.h"
#include "platform/error.h"
#include "platform/utf8.h"
#include "platform/utf8_sequence.h"

namespace platform::charset {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// Charset names are short tokens (RFC 2978); anything else is no name iconv should see.
bool plausible_name(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  return std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == ':' || c == '+';
  });
}

class Converter {
 public:
  explicit Converter(std::string_view charset) : unit_width_(code_unit_width(charset)) {
    if (plausible_name(charset)) handle_ = ::iconv_open("UTF-8", std::string(charset).c_str());
  }
  ~Converter() {
    if (known()) ::iconv_close(handle_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool known() const { return handle_ != reinterpret_cast<iconv_t>(-1); }

  // Converts all of `bytes`; `on_invalid(position, incomplete)` decides what a bad byte
  // gives: it returns the text to put in its place or throws.
  template <class OnInvalid>
  std::string run(std::string_view bytes, OnInvalid&& on_invalid) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2 + 16);
    char* in = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    char buffer[4096];
    while (in_left > 0) {
      char* out_ptr = buffer;
      std::size_t out_left = sizeof buffer;
      const std::size_t rc = ::iconv(handle_, &in, &in_left, &out_ptr, &out_left);
      const int error = rc == static_cast<std::size_t>(-1) ? errno : 0;
      out.append(buffer, static_cast<std::size_t>(out_ptr - buffer));
      if (error == 0 || error == E2BIG) continue;
      if (error != EILSEQ && error != EINVAL)
        throw UnicodeError("cannot convert text: " + std::string(std::strerror(error)));
      out += on_invalid(bytes.size() - in_left, error == EINVAL);
      if (error == EINVAL) break;  // a truncated sequence at the very end
      // A bad unit of UTF-16/32 is skipped whole, so the text after it stays aligned; those
      // keep their byte order, while byte-wise charsets return to their initial shift state.
      const std::size_t skip = std::min(unit_width_, in_left);
      in += skip;
      in_left -= skip;
      if (unit_width_ == 1) ::iconv(handle_, nullptr, nullptr, nullptr, nullptr);
    }
    // Stateful charsets may still owe the bytes that return to their initial state.
    std::size_t rc;
    do {
      char* out_ptr = buffer;
      std::size_t out_left = sizeof buffer;
      rc = ::iconv(handle_, nullptr, nullptr, &out_ptr, &out_left);
      out.append(buffer, static_cast<std::size_t>(out_ptr - buffer));
    } while (rc == static_cast<std::size_t>(-1) && errno == E2BIG);
    return out;
  }

 private:
  static std::size_t code_unit_width(std::string_view charset) {
    auto starts = [&](std::string_view prefix) {
      return charset.size() >= prefix.size() &&
             ascii::equals_ignoring_case(charset.substr(0, prefix.size()), prefix);
    };
    if (starts("UTF-16") || starts("UTF16") || starts("UCS-2") || starts("UCS2")) return 2;
    if (starts("UTF-32") || starts("UTF32") || starts("UCS-4") || starts("UCS4")) return 4;
    return 1;
  }

  std::size_t unit_width_;
  iconv_t handle_ = reinterpret_cast<iconv_t>(-1);
};

bool valid_utf8(std::string_view bytes) {
  try {
    utf8::require_valid(bytes);
    return true;
  } catch (const UnicodeError&) {
    return false;
  }
}

// Each ill-formed sequence becomes one U+FFFD (a surrogate form one per byte), as the
// common "replace" error handling does.
std::string replace_invalid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  while (p < end) {
    const utf8::detail::Sequence sequence = utf8::detail::read_sequence(p, end, false);
    if (sequence.error == utf8::detail::SequenceError::None) {
      out.append(reinterpret_cast<const char*>(p), sequence.length);
      p += sequence.length;
    } else {
      out += kReplacement;
      p += sequence.error == utf8::detail::SequenceError::Surrogate ? 1 : sequence.length;
    }
  }
  return out;
}

std::string byte_hex(unsigned char byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02x", byte);
  return text;
}

bool names_utf8(std::string_view charset) {
  return ascii::equals_ignoring_case(charset, "utf-8") ||
         ascii::equals_ignoring_case(charset, "utf8");
}

}  // namespace

std::string decode(std::string_view bytes, std::string_view charset) {
  // glibc's UTF-8 reader lets through forms above U+10FFFF, so UTF-8 is checked, not converted.
  if (names_utf8(charset)) {
    utf8::require_valid(bytes);
    return std::string(bytes);
  }
  Converter converter(charset);
  if (!converter.known()) throw UnicodeError("unknown charset: " + std::string(charset));
  std::string text = converter.run(bytes, [&](std::size_t position, bool incomplete) -> std::string {
    throw UnicodeError("'" + std::string(charset) + "' codec can't decode byte " +
                       byte_hex(static_cast<unsigned char>(bytes[position])) + " in position " +
                       std::to_string(position) +
                       (incomplete ? ": unexpected end of data" : ": invalid byte sequence"));
  });
  if (!valid_utf8(text))
    throw UnicodeError("text in charset " + std::string(charset) + " holds characters that have no UTF-8 form");
  return text;
}

std::string decode_replacing(std::string_view bytes, std::string_view charset) {
  if (names_utf8(charset)) return replace_invalid_utf8(bytes);
  Converter declared(charset);
  if (!declared.known()) return replace_invalid_utf8(bytes);  // read as UTF-8
  const std::string text =
      declared.run(bytes, [](std::size_t, bool) { return std::string(kReplacement); });
  return valid_utf8(text) ? text : replace_invalid_utf8(text);
}

Detected detect_unicode(std::string_view bytes) {
  auto starts = [&](std::string_view prefix) { return bytes.substr(0, prefix.size()) == prefix; };
  using namespace std::string_view_literals;
  // UTF-32 first: its little-endian mark begins with the UTF-16 one.
  if (starts("\x00\x00\xFE\xFF"sv)) return {"UTF-32BE", 4};
  if (starts("\xFF\xFE\x00\x00"sv)) return {"UTF-32LE", 4};
  if (starts("\xFE\xFF"sv)) return {"UTF-16BE", 2};
  if (starts("\xFF\xFE"sv)) return {"UTF-16LE", 2};
  if (starts("\xEF\xBB\xBF"sv)) return {"UTF-8", 3};
  // Without a mark, a JSON text starts with an ASCII character, whose NUL bytes betray
  // the width and the byte order.
  if (bytes.size() >= 4) {
    if (bytes[0] == '\0') return {bytes[1] != '\0' ? "UTF-16BE" : "UTF-32BE", 0};
    if (bytes[1] == '\0') return {bytes[2] != '\0' || bytes[3] != '\0' ? "UTF-16LE" : "UTF-32LE", 0};
  } else if (bytes.size() == 2) {
    if (bytes[0] == '\0') return {"UTF-16BE", 0};
    if (bytes[1] == '\0') return {"UTF-16LE", 0};
  }
  return {"UTF-8", 0};
}

std::optional<std::string> from_content_type(std::string_view content_type) {
  auto trim = [](std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return std::string_view();
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
  };
  std::size_t start = content_type.find(';');
  while (start != std::string_view::npos) {
    const std::size_t end = content_type.find(';', start + 1);
    const std::string_view param = content_type.substr(start + 1, end == std::string_view::npos
                                                                       ? std::string_view::npos
                                                                       : end - start - 1);
    const std::size_t equals = param.find('=');
    if (equals != std::string_view::npos) {
      if (ascii::equals_ignoring_case(trim(param.substr(0, equals)), "charset")) {
        std::string_view value = trim(param.substr(equals + 1));
        while (!value.empty() && (value.front() == '"' || value.front() == '\'')) value.remove_prefix(1);
        while (!value.empty() && (value.back() == '"' || value.back() == '\'')) value.remove_suffix(1);
        if (value.empty()) return std::nullopt;
        return std::string(value);
      }
    }
    start = end;
  }
  return std::nullopt;
}

}  // namespace platform::charset
