#pragma once
// UTF-8 text to and from the UTF-16 text of the Windows wide-character interfaces.

#include <string>
#include <string_view>

namespace platform::wide_text {

// Throws UnicodeError when `utf8` is not valid UTF-8.
std::wstring from_utf8(std::string_view utf8);

// Throws UnicodeError when `wide` holds a lone surrogate, which has no UTF-8 form.
std::string to_utf8(std::wstring_view wide);

}  // namespace platform::wide_text
