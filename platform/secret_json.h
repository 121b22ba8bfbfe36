#pragma once
// JSON values that hold keys: read from a file that holds keys, and wiped when dropped.

#include <string>
#include <string_view>

#include "platform/json.h"

namespace platform::json {

// Wipes every text in `value`, in its lists and member values too, and leaves each one empty.
// Member names are kept: the files read here hold their keys in values.
void wipe_strings(Value& value);

// A JSON document read from text that holds keys. A text that cannot be read gives a
// JSONDecodeError saying only that `what` ("the credentials file") is not valid JSON: the
// reader's own message would quote a byte or a position of the keys. Every text of the
// document is wiped when it is dropped.
class SecretDocument {
 public:
  SecretDocument(std::string_view text, std::string_view what);
  ~SecretDocument();
  SecretDocument(const SecretDocument&) = delete;
  SecretDocument& operator=(const SecretDocument&) = delete;

  const Value& value() const { return value_; }

 private:
  Value value_;
};

}  // namespace platform::json
