/*
 * Decodes bytes to UTF-8 text and works out which charset to decode from. UTF-8 input stays with
 * the project's own reader, while other charsets go through detail::convert, whose output is
 * checked as UTF-8 before it is returned. The strict path throws on bad input, and the replacing
 * path substitutes U+FFFD. Charset names come from a Content-Type value or from the first bytes of
 * a text.
 */
#include "platform/charset.h"

#include <cstdio>

#include "platform/ascii.h"
#include "platform/charset_conversion.h"
#include "platform/error.h"
#include "platform/utf8.h"
#include "platform/utf8_sequence.h"

namespace platform::charset {
namespace {

using detail::kReplacement;

// Only UnicodeError means "not valid"; another exception, such as a failed allocation, passes
// through.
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
      // The loop ends only if `p` moves on each pass, so an error's length must be at least 1.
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

// Just these two spellings, in either case, take the UTF-8 path; another alias goes to the
// converter.
bool names_utf8(std::string_view charset) {
  return ascii::equals_ignoring_case(charset, "utf-8") ||
         ascii::equals_ignoring_case(charset, "utf8");
}

}  // namespace

namespace detail {

// `position` must lie inside `bytes`, since the byte there is read for the message. For a
// truncated sequence the converters pass its start, not the end of the text.
void throw_undecodable(std::string_view bytes, std::string_view charset, std::size_t position,
                       bool incomplete) {
  throw UnicodeError("'" + std::string(charset) + "' codec can't decode byte " +
                     byte_hex(static_cast<unsigned char>(bytes[position])) + " in position " +
                     std::to_string(position) +
                     (incomplete ? ": unexpected end of data" : ": invalid byte sequence"));
}

}  // namespace detail

std::string decode(std::string_view bytes, std::string_view charset) {
  // The platform converters let through forms that are not UTF-8 (glibc: above U+10FFFF),
  // so UTF-8 is checked by our own reader, not converted.
  if (names_utf8(charset)) {
    utf8::require_valid(bytes);
    return std::string(bytes);
  }
  // Bad bytes throw inside `convert` when not replacing, so an empty result here can only mean an
  // unknown charset.
  std::optional<std::string> text = detail::convert(bytes, charset, false);
  if (!text) throw UnicodeError("unknown charset: " + std::string(charset));
  if (!valid_utf8(*text))
    throw UnicodeError("text in charset " + std::string(charset) +
                       " holds characters that have no UTF-8 form");
  return std::move(*text);
}

std::string decode_replacing(std::string_view bytes, std::string_view charset) {
  if (names_utf8(charset)) return replace_invalid_utf8(bytes);
  const std::optional<std::string> text = detail::convert(bytes, charset, true);
  if (!text) return replace_invalid_utf8(bytes);  // read as UTF-8
  // A second pass over the converter's output replaces what is not UTF-8, where `decode` would
  // throw.
  return valid_utf8(*text) ? *text : replace_invalid_utf8(*text);
}

Detected detect_unicode(std::string_view bytes) {
  // `substr` stops at the end of the text, so a text shorter than the mark compares unequal
  // instead of being read past its end.
  auto starts = [&](std::string_view prefix) { return bytes.substr(0, prefix.size()) == prefix; };
  using namespace std::string_view_literals;
  // UTF-32 first: its little-endian mark begins with the UTF-16 one.
  if (starts("\x00\x00\xFE\xFF"sv)) return {"UTF-32BE", 4};
  // The `sv` suffix keeps the NULs in the length; as a plain C string this mark would shrink to
  // the UTF-16LE one.
  if (starts("\xFF\xFE\x00\x00"sv)) return {"UTF-32LE", 4};
  if (starts("\xFE\xFF"sv)) return {"UTF-16BE", 2};
  if (starts("\xFF\xFE"sv)) return {"UTF-16LE", 2};
  if (starts("\xEF\xBB\xBF"sv)) return {"UTF-8", 3};
  // Without a mark, a JSON text starts with an ASCII character, whose NUL bytes betray
  // the width and the byte order.
  if (bytes.size() >= 4) {
    // "{" is 00 7B in UTF-16BE and 00 00 00 7B in UTF-32BE, so the second byte decides.
    if (bytes[0] == '\0') return {bytes[1] != '\0' ? "UTF-16BE" : "UTF-32BE", 0};
    // In UTF-16LE "{}" is 7B 00 7D 00, while "{" in UTF-32LE is 7B 00 00 00.
    if (bytes[1] == '\0')
      return {bytes[2] != '\0' || bytes[3] != '\0' ? "UTF-16LE" : "UTF-32LE", 0};
  } else if (bytes.size() == 2) {
    // Two bytes can hold one UTF-16 character, such as the number 7 as 00 37. Lengths 0, 1 and 3
    // fall through to UTF-8.
    if (bytes[0] == '\0') return {"UTF-16BE", 0};
    if (bytes[1] == '\0') return {"UTF-16LE", 0};
  }
  return {"UTF-8", 0};
}

std::optional<std::string> from_content_type(std::string_view content_type) {
  auto trim = [](std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    // Blank text has no first character to cut from; `substr` would throw on npos.
    if (first == std::string_view::npos) return std::string_view();
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
  };
  // Starts at the first ";", so the media type itself is never taken for a parameter. In
  // `text/html; Charset="GBK"` the parameter name is trimmed and matched without case, and the
  // value becomes GBK.
  std::size_t start = content_type.find(';');
  while (start != std::string_view::npos) {
    const std::size_t end = content_type.find(';', start + 1);
    const std::string_view param = content_type.substr(
        start + 1, end == std::string_view::npos ? std::string_view::npos : end - start - 1);
    const std::size_t equals = param.find('=');
    if (equals != std::string_view::npos) {
      if (ascii::equals_ignoring_case(trim(param.substr(0, equals)), "charset")) {
        std::string_view value = trim(param.substr(equals + 1));
        while (!value.empty() && (value.front() == '"' || value.front() == '\''))
          value.remove_prefix(1);
        while (!value.empty() && (value.back() == '"' || value.back() == '\''))
          value.remove_suffix(1);
        // The first charset parameter settles the answer: an empty one gives nothing, and later
        // ones are not looked at.
        if (value.empty()) return std::nullopt;
        return std::string(value);
      }
    }
    start = end;
  }
  return std::nullopt;
}

}  // namespace platform::charset
