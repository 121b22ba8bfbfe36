#include <windows.h>

#include "platform/environment.h"
#include "platform/error.h"
#include "platform/wide_text.h"

namespace platform::environment {

// The process environment block, not the C runtime's copy of it: names match without
// regard to case there, and values are wide text.
std::optional<std::string> get(const char* name) {
  const std::wstring wide_name = wide_text::from_utf8(name);
  std::wstring value(64, L'\0');
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD length = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(),
                                                   static_cast<DWORD>(value.size()));
    if (length == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();  // present and empty
    }
    if (length < value.size()) {
      value.resize(length);
      return with_context(std::string("reading the environment variable ") + name,
                          [&] { return wide_text::to_utf8(value); });
    }
    value.resize(length);  // the size asked for, terminator included
  }
}

}  // namespace platform::environment
