/*
 * Converts declared charsets to UTF-8 using Windows code pages or a hand-written UTF-16/32 reader.
 * A fixed table maps the declared name to one of the two. Code-page text passes through UTF-16 on
 * its way to UTF-8, while Unicode units are appended as UTF-8 directly. Both routes either report
 * the first bad position through the shared error or put U+FFFD there and go on. Text in the
 * system's default encoding skips the table and uses the active ANSI code page.
 */
#include <windows.h>

#include <climits>
#include <cstdint>

#include "platform/ascii.h"
#include "platform/charset.h"
#include "platform/charset_conversion.h"
#include "platform/error.h"
#include "platform/utf8.h"
#include "platform/wide_text.h"

namespace platform::charset {
namespace {

enum class Form { CodePage, Utf16, Utf32 };
enum class ByteOrder { Little, Big, ByMark };  // ByMark: a leading mark, else big-endian

// `code_page` counts only for Form::CodePage, and `order` only for the two Unicode forms.
struct Charset {
  std::string_view name;
  Form form;
  UINT code_page = 0;
  ByteOrder order = ByteOrder::Big;
};

// The names answers declare, to the Windows code page or the Unicode form that reads them.
constexpr Charset kCharsets[] = {
    {"GBK", Form::CodePage, 936},
    {"GB2312", Form::CodePage, 936},
    {"CP936", Form::CodePage, 936},
    {"GB18030", Form::CodePage, 54936},
    {"Big5", Form::CodePage, 950},
    {"Shift_JIS", Form::CodePage, 932},
    {"EUC-KR", Form::CodePage, 949},
    {"ISO-8859-1", Form::CodePage, 28591},
    {"latin1", Form::CodePage, 28591},
    {"windows-1250", Form::CodePage, 1250},
    {"windows-1251", Form::CodePage, 1251},
    {"windows-1252", Form::CodePage, 1252},
    {"windows-1253", Form::CodePage, 1253},
    {"windows-1254", Form::CodePage, 1254},
    {"windows-1255", Form::CodePage, 1255},
    {"windows-1256", Form::CodePage, 1256},
    {"windows-1257", Form::CodePage, 1257},
    {"windows-1258", Form::CodePage, 1258},
    {"UTF-16", Form::Utf16, 0, ByteOrder::ByMark},
    {"UTF-16LE", Form::Utf16, 0, ByteOrder::Little},
    {"UTF-16BE", Form::Utf16, 0, ByteOrder::Big},
    {"UTF-32", Form::Utf32, 0, ByteOrder::ByMark},
    {"UTF-32LE", Form::Utf32, 0, ByteOrder::Little},
    {"UTF-32BE", Form::Utf32, 0, ByteOrder::Big},
};

// The result points into the constant table, so it stays valid for the whole run; null means the
// name is not listed.
const Charset* find_charset(std::string_view name) {
  for (const Charset& charset : kCharsets)
    if (ascii::equals_ignoring_case(charset.name, name)) return &charset;
  return nullptr;
}

// `bytes` in `code_page`, or nothing when a byte is not valid there.
std::optional<std::wstring> to_wide(UINT code_page, std::string_view bytes) {
  // MultiByteToWideChar fails on a length of zero, which would make empty text look invalid.
  if (bytes.empty()) return std::wstring();
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) throw ValueError("text too long to decode");
  const int length = static_cast<int>(bytes.size());
  // The first call only measures. With MB_ERR_INVALID_CHARS it returns 0 for an invalid byte,
  // which becomes the empty result; the second call must use the same flags for the size to fit.
  const int needed =
      ::MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), length, nullptr, 0);
  if (needed <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(needed), L'\0');
  ::MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), length, wide.data(), needed);
  return wide;
}

// The length of the character that starts at `at`, by its first bytes.
std::size_t character_length(UINT code_page, std::string_view bytes, std::size_t at) {
  const auto lead = static_cast<unsigned char>(bytes[at]);
  // IsDBCSLeadByteEx can only tell one byte from two, so the four-byte forms are recognised here:
  // a lead of 0x81 to 0xFE followed by 0x30 to 0x39 starts one.
  if (code_page == 54936) {  // GB18030: one, two or four bytes
    if (lead < 0x81 || lead == 0xFF) return 1;
    if (at + 1 < bytes.size()) {
      const auto second = static_cast<unsigned char>(bytes[at + 1]);
      if (second >= 0x30 && second <= 0x39) return 4;
    }
    // A lead byte at the very end also gives 2, which reaches past the text and lets the caller
    // see the truncation.
    return 2;
  }
  return ::IsDBCSLeadByteEx(code_page, lead) ? 2 : 1;
}

std::string from_code_page(const Charset& charset, std::string_view bytes,
                           std::string_view declared, bool replacing) {
  // Valid text is converted in one go; the slow loop below runs only once this has failed.
  if (std::optional<std::wstring> whole = to_wide(charset.code_page, bytes))
    return wide_text::to_utf8(*whole);
  // Some byte is bad: go character by character to find it, as the other converters do.
  std::wstring wide;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t length = character_length(charset.code_page, bytes, at);
    // In a five-byte text whose last byte is a two-byte lead, 4 + 2 > 5: the character is cut off.
    // One U+FFFD stands for all that remains.
    if (at + length > bytes.size()) {
      if (!replacing) detail::throw_undecodable(bytes, declared, at, true);
      wide += L'\xFFFD';
      break;
    }
    if (std::optional<std::wstring> one = to_wide(charset.code_page, bytes.substr(at, length))) {
      wide += *one;
      at += length;
    } else {
      if (!replacing) detail::throw_undecodable(bytes, declared, at, false);
      wide += L'\xFFFD';
      // Moves one byte, not `length`: the byte after a bad lead may start a good character and is
      // tried again.
      ++at;
    }
  }
  return wide_text::to_utf8(wide);
}

// UTF-16 and UTF-32 by hand: a bad unit is skipped whole, so the text after it stays
// aligned; a truncated unit or pair at the end is "unexpected end of data".
class UnitReader {
 public:
  // ByMark begins as big-endian, and only a little-endian mark changes that. With a named order no
  // mark is skipped, so a leading one is decoded as U+FEFF.
  UnitReader(std::string_view bytes, std::size_t width, ByteOrder order)
      : bytes_(bytes), width_(width), big_endian_(order != ByteOrder::Little) {
    if (order == ByteOrder::ByMark) skip_mark();
  }

  // True when the unit `ahead` places on is complete: with width 2 and five bytes, at position 4,
  // 4 + 2 > 5 gives false. Check this before calling `unit`, which does no range check.
  bool has_unit(std::size_t ahead = 0) const { return at_ + (ahead + 1) * width_ <= bytes_.size(); }
  std::uint32_t unit(std::size_t ahead = 0) const {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < width_; ++i) {
      // Reads the most significant byte first in either order: little-endian AC 20 takes index 1,
      // then 0, and gives 0x20AC.
      const std::size_t index = big_endian_ ? i : width_ - 1 - i;
      value = value << 8 | static_cast<unsigned char>(bytes_[at_ + ahead * width_ + index]);
    }
    return value;
  }
  void advance(std::size_t units) { at_ += units * width_; }
  std::size_t position() const { return at_; }
  bool at_end() const { return at_ >= bytes_.size(); }

 private:
  void skip_mark() {
    // The lengths are given because the UTF-32 marks contain NULs, where a plain C string would
    // end.
    const std::string_view be =
        width_ == 2 ? std::string_view("\xFE\xFF", 2) : std::string_view("\x00\x00\xFE\xFF", 4);
    const std::string_view le =
        width_ == 2 ? std::string_view("\xFF\xFE", 2) : std::string_view("\xFF\xFE\x00\x00", 4);
    if (bytes_.substr(0, width_) == be) {
      at_ = width_;
    } else if (bytes_.substr(0, width_) == le) {
      big_endian_ = false;
      at_ = width_;
    }
  }

  // Only a view: the caller's bytes must outlive the reader.
  std::string_view bytes_;
  std::size_t width_;
  bool big_endian_;
  std::size_t at_ = 0;
};

std::string from_unicode_units(const Charset& charset, std::string_view bytes,
                               std::string_view declared, bool replacing) {
  const std::size_t width = charset.form == Form::Utf16 ? 2 : 4;
  UnitReader reader(bytes, width, charset.order);
  std::string out;
  out.reserve(bytes.size());
  // Returns only when replacing. It must run before `advance`, since the error reports the
  // reader's current position.
  auto bad = [&](bool incomplete) {
    if (!replacing) detail::throw_undecodable(bytes, declared, reader.position(), incomplete);
    out += detail::kReplacement;
  };
  while (!reader.at_end()) {
    // Fewer bytes than one unit are left over, such as the fifth byte of a UTF-16 text.
    if (!reader.has_unit()) {
      bad(true);
      break;
    }
    const std::uint32_t unit = reader.unit();
    const bool high_surrogate = unit >= 0xD800 && unit <= 0xDBFF;
    const bool low_surrogate = unit >= 0xDC00 && unit <= 0xDFFF;
    if (width == 2 && high_surrogate) {
      // The text ends after the first half of a pair, so this is truncation and not a bad unit.
      if (!reader.has_unit(1)) {
        bad(true);
        break;
      }
      const std::uint32_t next = reader.unit(1);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        // For D83D DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. Both units are consumed here,
        // hence the `continue`.
        utf8::append(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
        reader.advance(2);
        continue;
      }
      // Only the lone high surrogate is given up; the step below moves one unit, so `next` is read
      // again as a character of its own.
      bad(false);
    } else if (high_surrogate || low_surrogate || unit > 0x10FFFF) {
      bad(false);
    } else {
      utf8::append(out, static_cast<char32_t>(unit));
    }
    reader.advance(1);
  }
  return out;
}

}  // namespace

namespace detail {

// `declared` travels along so that errors quote the name as the caller wrote it, not the table's
// spelling.
std::optional<std::string> convert(std::string_view bytes, std::string_view declared,
                                   bool replacing) {
  const Charset* charset = find_charset(declared);
  // A code page this system has not installed reads as unknown, not as bad bytes.
  if (!charset || (charset->form == Form::CodePage && !::IsValidCodePage(charset->code_page)))
    return std::nullopt;
  if (charset->form == Form::CodePage) return from_code_page(*charset, bytes, declared, replacing);
  return from_unicode_units(*charset, bytes, declared, replacing);
}

}  // namespace detail

SecretText from_default_text_encoding(SecretText text) {
  const UINT code_page = ::GetACP();
  // No replacing here: one invalid byte rejects the whole text, and the message names the code
  // page but none of the content.
  std::optional<std::wstring> wide = to_wide(code_page, text.view());
  if (!wide)
    throw UnicodeError("the text is not valid in the ANSI code page " + std::to_string(code_page));
  // Each guard is declared right after its buffer, so it is in place before the next step can
  // throw and is destroyed before the string it refers to.
  const WipeOnExit wide_wiped(*wide);
  // Kept in a named variable, not passed on as a temporary, so that the guard can cover it.
  std::string utf8 = wide_text::to_utf8(*wide);
  const WipeOnExit utf8_wiped(utf8);
  return SecretText(utf8);
}

}  // namespace platform::charset
