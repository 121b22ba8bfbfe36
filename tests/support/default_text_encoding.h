#pragma once
// Text as a file in the platform's default text encoding holds it: on Windows the ANSI
// code page, elsewhere UTF-8.

#include <stdexcept>
#include <string>

#ifdef _WIN32
#include <windows.h>

#include "platform/wide_text.h"
#endif

namespace test_support {

// `utf8` in the default text encoding; throws when that encoding cannot hold it.
inline std::string in_default_text_encoding(const std::string& utf8) {
#ifdef _WIN32
  const std::wstring wide = platform::wide_text::from_utf8(utf8);
  if (wide.empty()) return {};
  BOOL lossy = FALSE;
  const int length = static_cast<int>(wide.size());
  const int needed =
      ::WideCharToMultiByte(CP_ACP, 0, wide.data(), length, nullptr, 0, nullptr, &lossy);
  std::string bytes(static_cast<std::size_t>(needed), '\0');
  ::WideCharToMultiByte(CP_ACP, 0, wide.data(), length, bytes.data(), needed, nullptr, &lossy);
  if (needed <= 0 || lossy) throw std::runtime_error("the ANSI code page cannot hold the text");
  return bytes;
#else
  return utf8;
#endif
}

}  // namespace test_support
