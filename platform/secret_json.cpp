/*
 * Parses JSON that holds keys and overwrites its strings when the document is destroyed. Parsing
 * goes through a wrapper that replaces the reader's error, and the destructor walks the value tree
 * recursively.
 */
#include "platform/secret_json.h"

#include "platform/secret_text.h"

namespace platform::json {
namespace {

Value parse_quietly(std::string_view text, std::string_view what) {
  try {
    return parse(text);
  } catch (const DecodeError&) {
    // Not nested: the reader's message is what must not reach the report.
    throw Error("JSONDecodeError", std::string(what) + " is not valid JSON");
  }
}

}  // namespace

void wipe_strings(Value& value) {
  if (value.is_string()) {
    wipe_text(value.as_string());
  } else if (value.is_array()) {
    // Items are taken by reference; a copy would be wiped instead of the document's own text.
    for (Value& item : value.as_array()) wipe_strings(item);
  } else if (value.is_object()) {
    for (auto& member : value.as_object()) wipe_strings(member.second);
  }
}

SecretDocument::SecretDocument(std::string_view text, std::string_view what)
    : value_(parse_quietly(text, what)) {}

SecretDocument::~SecretDocument() { wipe_strings(value_); }

}  // namespace platform::json
