#pragma once
// The kind of the error an action throws, for tables of expected failures.

#include <exception>
#include <string>

#include "platform/error.h"

namespace test_support {

inline std::string kind_of(const std::exception& error) {
  const auto* platform_error = dynamic_cast<const platform::Error*>(&error);
  return platform_error ? platform_error->kind() : "not a platform::Error";
}

// Runs `action` and returns the kind of the platform::Error it throws ("" if none).
template <class F>
std::string error_kind(F&& action) {
  try {
    action();
  } catch (const std::exception& error) {
    return kind_of(error);
  }
  return "";
}

}  // namespace test_support
