#pragma once
// Sets or unsets one environment variable for the life of a scope, then restores it.

#include <cstdlib>
#include <optional>
#include <string>

#ifdef _WIN32
#include <windows.h>

#include "platform/environment.h"
#include "platform/wide_text.h"
#endif

namespace test_support {

class ScopedEnv {
 public:
  // `value` empty (std::nullopt) unsets the variable; an empty text sets it to "".
  ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
#ifdef _WIN32
    old_ = platform::environment::get(name_.c_str());
#else
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
#endif
    assign(value);
  }
  ~ScopedEnv() { assign(old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void assign(const std::optional<std::string>& value) {
#ifdef _WIN32
    // The process environment block, where an empty value is a value (the C runtime's
    // putenv would remove the variable instead).
    const std::wstring name = platform::wide_text::from_utf8(name_);
    if (value)
      ::SetEnvironmentVariableW(name.c_str(), platform::wide_text::from_utf8(*value).c_str());
    else
      ::SetEnvironmentVariableW(name.c_str(), nullptr);
#else
    if (value)
      ::setenv(name_.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
#endif
  }

  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace test_support
