/*
 * Wraps getenv and copies the value out; a variable set to nothing yields an empty string, not
 * nullopt.
 */
#include <cstdlib>

#include "platform/environment.h"

namespace platform::environment {

std::optional<std::string> get(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace platform::environment
