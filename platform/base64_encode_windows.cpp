#include <windows.h>
// wincrypt.h needs windows.h first.
#include <wincrypt.h>

#include <algorithm>

#include "platform/base64.h"
#include "platform/error.h"

namespace platform::base64 {

std::string encode(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');  // the encoder adds a NUL
  // The encoder counts in DWORD; whole groups of three bytes go in parts.
  constexpr std::size_t kPart = 3 * (std::size_t{1} << 28);
  std::size_t written = 0;
  for (std::size_t at = 0; at < bytes.size(); at += kPart) {
    const std::size_t n = std::min(kPart, bytes.size() - at);
    auto room = static_cast<DWORD>(out.size() - written);
    if (!::CryptBinaryToStringA(reinterpret_cast<const BYTE*>(bytes.data() + at),
                                static_cast<DWORD>(n), CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF,
                                out.data() + written, &room))
      throw Error("CryptoError", "Base64 encoding failed");
    written += room;  // the characters written, without the NUL
  }
  out.resize(written);
  return out;
}

}  // namespace platform::base64
