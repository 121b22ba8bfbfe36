/*
 * Decodes a response body as text or JSON and shortens URLs for messages. In both decoders a
 * charset declared in the content type wins; they differ in their fallback and in how they treat
 * bad bytes.
 */
#include "platform/http_session.h"

#include "platform/ascii.h"
#include "platform/charset.h"

namespace platform {

std::string HttpResponse::text() const {
  return charset::decode_replacing(body, charset::from_content_type(content_type).value_or("UTF-8"));
}

std::string HttpResponse::json_text() const {
  if (const auto declared = charset::from_content_type(content_type))
    return charset::decode(body, *declared);
  std::string media_type = content_type.substr(0, content_type.find(';'));
  // Drops blanks left before the semicolon, so "application/json ; v=1" is compared as
  // "application/json".
  media_type.erase(media_type.find_last_not_of(" \t") + 1);
  if (ascii::equals_ignoring_case(media_type, "application/json"))
    return charset::decode(body, "UTF-8");
  const charset::Detected detected = charset::detect_unicode(body);
  // The byte-order mark is skipped because the JSON reader treats a leading one as an error.
  return charset::decode(std::string_view(body).substr(detected.bom_length), detected.charset);
}

std::string redacted_url(std::string_view url) {
  const std::size_t cut = url.find_first_of("?#");
  std::string_view kept = url.substr(0, cut);
  const std::size_t scheme_end = kept.find("://");
  if (scheme_end == std::string_view::npos) return std::string(kept);
  const std::size_t authority = scheme_end + 3;
  const std::size_t path = kept.find('/', authority);
  // Searching only up to the first slash leaves an "@" in the path alone. Taking the last "@"
  // removes a password that itself holds one: "u:p@q@host" becomes "host".
  const std::size_t at = kept.substr(0, path).rfind('@');
  if (at == std::string_view::npos || at < authority) return std::string(kept);
  return std::string(kept.substr(0, authority)) + std::string(kept.substr(at + 1));
}

}  // namespace platform
