/*
 * Escapes text for URLs and builds form-encoded queries from a JSON object. Both public functions
 * end in one escaping loop, which differs only in how it writes a space and which extra bytes it
 * keeps. Form encoding first turns each value into text, then appends it as a pair to a shared
 * output string.
 */
#include "platform/url_encoding.h"

#include "platform/utf8.h"

namespace platform::url {
namespace {

bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

enum class Space { Percent, Plus };

void append_escaped(std::string& out, std::string_view text, std::string_view extra_safe,
                    Space space) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Checked before the loop, so a rejected text adds no partial escape to the output.
  utf8::require_valid(text);
  for (unsigned char c : text) {
    if (is_unreserved(c) || extra_safe.find(static_cast<char>(c)) != extra_safe.npos) {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ' && space == Space::Plus) {
      out.push_back('+');
    } else {
      out.push_back('%');
      // The byte 0xC3 has the nibbles 12 and 3 and becomes "%C3"; c must be unsigned for this
      // index to stay within 0 to 15.
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0f]);
    }
  }
}

// The text form of one scalar query value.
std::string scalar_text(const std::string& key, const json::Value& value) {
  switch (value.kind()) {
    case json::Value::Kind::String:
      return value.as_string();
    case json::Value::Kind::Integer:
      return value.integer_decimal();
    case json::Value::Kind::Float:
      return json::format_float(value.as_double());
    default:
      throw TypeError("cannot form-encode a value of type " + value.type_name() + " under '" + key +
                      "'");
  }
}

void append_pair(std::string& out, const std::string& key, std::string_view value) {
  // Each pair writes at least "=", so an empty output means that this is the first pair.
  if (!out.empty()) out.push_back('&');
  append_escaped(out, key, {}, Space::Plus);
  out.push_back('=');
  append_escaped(out, value, {}, Space::Plus);
}

}  // namespace

std::string percent_encode(std::string_view text, std::string_view extra_safe) {
  std::string out;
  out.reserve(text.size());
  append_escaped(out, text, extra_safe, Space::Percent);
  return out;
}

std::string form_encode(const json::Object& fields, bool doseq) {
  std::string out;
  for (const auto& [key, value] : fields) {
    if (!value.is_array()) {
      append_pair(out, key, scalar_text(key, value));
    } else if (doseq) {
      for (const json::Value& element : value.as_array())
        append_pair(out, key, scalar_text(key, element));
    } else {
      // The joining commas are escaped with the rest: the list [1, 2] under "a" gives "a=1%2C2",
      // and an empty list gives "a=".
      std::string joined;
      const char* separator = "";
      for (const json::Value& element : value.as_array()) {
        joined += separator;
        joined += scalar_text(key, element);
        separator = ",";
      }
      append_pair(out, key, joined);
    }
  }
  return out;
}

}  // namespace platform::url
