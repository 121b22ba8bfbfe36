// A server chooses the Content-Type and the body of its answer: the charset parameter, the
// detection by first bytes and both decoders must take any bytes, and whatever they return
// must be valid UTF-8. Input: the Content-Type value, a line feed, then the body.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/http_session.h"
#include "platform/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\n');
  const std::string_view content_type = input.substr(0, split);
  const std::string_view body =
      split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
  const platform::HttpResponse response{200, std::string(body), std::string(content_type)};

  platform::utf8::require_valid(response.text());  // never fails: bad bytes are replaced
  try {
    platform::utf8::require_valid(response.json_text());
  } catch (const platform::UnicodeError&) {
    // bytes not valid in their charset, or a charset iconv does not know
  }
  platform::redacted_url(content_type);
  return 0;
}
