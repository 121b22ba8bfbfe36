#pragma once
// The input map: the members of the JSON object given in --inputJsonStr. Reading a member
// that is absent inserts it with the integer 0 and yields 0, so actions see 0 in its place.

#include <string>

#include "platform/json.h"

namespace trelvo {

class InputMap {
 public:
  explicit InputMap(platform::json::Object members) : members_(std::move(members)) {}

  // Makes the map from a parsed input text. Throws TypeError unless `value` is an object.
  static InputMap from_json(platform::json::Value value);

  // The member `name`, inserted as the integer 0 when absent.
  const platform::json::Value& operator[](const std::string& name) {
    return members_.get_or_insert(name, platform::json::Value(0));
  }

 private:
  platform::json::Object members_;
};

}  // namespace trelvo
