/*
 * Converts between UTF-8 and UTF-16 with the Windows conversion calls. Each direction calls twice
 * with the same input and flags: first without a buffer to learn the size and detect invalid text,
 * then to fill a string of that size.
 */
#include <windows.h>

#include <climits>

#include "platform/error.h"
#include "platform/wide_text.h"

namespace platform::wide_text {
namespace {

// The conversion interfaces count in int; larger texts are refused, not cut.
int checked_length(std::size_t size) {
  if (size > static_cast<std::size_t>(INT_MAX)) throw ValueError("text too long to convert");
  return static_cast<int>(size);
}

}  // namespace

std::wstring from_utf8(std::string_view utf8) {
  // The Windows call fails on a length of 0, which would be reported below as invalid UTF-8.
  if (utf8.empty()) return {};
  const int length = checked_length(utf8.size());
  const int needed =
      ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, nullptr, 0);
  if (needed <= 0) throw UnicodeError("the text is not valid UTF-8");
  // The input length is passed explicitly, so the count includes no terminator and the string
  // needs no trimming.
  std::wstring wide(static_cast<std::size_t>(needed), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, wide.data(), needed);
  return wide;
}

std::string to_utf8(std::wstring_view wide) {
  // An empty text would fail here too, and be blamed on a surrogate.
  if (wide.empty()) return {};
  const int length = checked_length(wide.size());
  const int needed = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), length,
                                           nullptr, 0, nullptr, nullptr);
  if (needed <= 0) throw UnicodeError("the text holds a lone surrogate, which has no UTF-8 form");
  std::string utf8(static_cast<std::size_t>(needed), '\0');
  ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), length, utf8.data(), needed,
                        nullptr, nullptr);
  return utf8;
}

}  // namespace platform::wide_text
