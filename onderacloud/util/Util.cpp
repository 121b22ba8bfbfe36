// The canonical encodings and digests that request signing rests on. The service rebuilds
// the same canonical texts, so every byte here matters: a single different escape breaks
// the signature.

#include "onderacloud/util/Util.h"

#include "platform/digest.h"
#include "platform/url_encoding.h"
#include "platform/utf8.h"

namespace onderacloud::util {
namespace {

using platform::json::Object;
using platform::json::Value;

// A query value of the canonical query must be text; numbers are not converted here.
const std::string& query_text(const std::string& key, const Value& value) {
  if (!value.is_string())
    throw platform::TypeError("query value of '" + key +
                              "' must be text or an array of texts, not " + value.type_name());
  return value.as_string();
}

void append_pair(std::string& out, const std::string& key, const Value& value) {
  out += platform::url::percent_encode(key);
  out += '=';
  out += platform::url::percent_encode(query_text(key, value));
  out += '&';
}

}  // namespace

std::string Util::norm_uri(const std::string& path) {
  return platform::url::percent_encode(path, "/");
}

std::string Util::norm_query(const Object& params) {
  // Byte order of UTF-8 equals code-point order, so sorting the raw keys is enough.
  std::string out;
  for (const Object::Entry* entry : params.sorted_by_key()) {
    const auto& [key, value] = *entry;
    if (value.is_array()) {
      for (const Value& element : value.as_array()) append_pair(out, key, element);
    } else {
      append_pair(out, key, value);
    }
  }
  if (!out.empty()) out.pop_back();  // the final "&"
  return out;
}

std::string Util::hmac_sha256(const std::string& key, const std::string& content) {
  platform::utf8::require_valid(content);
  return platform::digest::hmac_sha256(key, content);
}

std::string Util::sha256(const std::string& content) {
  platform::utf8::require_valid(content);
  return platform::digest::to_hex(platform::digest::sha256(content));
}

std::string Util::to_hex(const std::string& content) { return platform::digest::to_hex(content); }

}  // namespace onderacloud::util
