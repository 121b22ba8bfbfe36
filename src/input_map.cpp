#include "src/input_map.h"

namespace trelvo {

InputMap InputMap::from_json(platform::json::Value value) {
  // Only an object names its members; a top-level array is refused as well, since the
  // host always sends an object.
  if (!value.is_object())
    throw platform::TypeError("the input JSON must be an object, not " + value.type_name());
  return InputMap(std::move(value.as_object()));
}

}  // namespace trelvo
