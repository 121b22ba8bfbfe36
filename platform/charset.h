#pragma once
// Decoding of text that arrives as bytes in a declared or detected character set, to UTF-8.
// Conversion goes through glibc iconv on POSIX, with the names iconv knows, and through the
// Windows code pages on Windows, with a table of the names answers declare ("GBK",
// "ISO-8859-1", "UTF-16LE", ...); names are compared without regard to case.

#include <optional>
#include <string>
#include <string_view>

#include "platform/secret_text.h"

namespace platform::charset {

// `bytes` in `charset` as UTF-8. Throws UnicodeError for bytes that are not valid in that
// charset and for a charset the platform does not know.
std::string decode(std::string_view bytes, std::string_view charset);

// Like `decode`, but never fails: each invalid byte becomes U+FFFD, and an unknown charset
// is read as UTF-8. For text that must always form, such as an error message.
std::string decode_replacing(std::string_view bytes, std::string_view charset);

// The Unicode encoding of a JSON text recognised by its first bytes: a UTF-32 or UTF-16
// byte-order mark, a UTF-8 one, or the pattern of NUL bytes that ASCII text leaves in
// UTF-16/32 without a mark; otherwise UTF-8. `bom_length` is the size of the mark to skip.
struct Detected {
  std::string charset;  // "UTF-8", "UTF-16LE", "UTF-16BE", "UTF-32LE" or "UTF-32BE"
  std::size_t bom_length = 0;
};
Detected detect_unicode(std::string_view bytes);

// Text of the platform's default text encoding as UTF-8: on Windows the ANSI code page
// (UnicodeError for bytes not valid in it), on POSIX UTF-8, returned as it is. The files
// read this way hold keys, so the text stays in wiped buffers throughout.
SecretText from_default_text_encoding(SecretText text);

// The "charset" parameter of a Content-Type value, unquoted; nothing when it has none.
std::optional<std::string> from_content_type(std::string_view content_type);

}  // namespace platform::charset
