#pragma once
// The process environment, behind one interface for every platform.

#include <optional>
#include <string>

namespace platform::environment {

// The value of the variable `name`, nothing when it is unset. Names match as the platform
// matches them.
std::optional<std::string> get(const char* name);

}  // namespace platform::environment
