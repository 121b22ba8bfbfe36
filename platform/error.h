#pragma once
// Errors of the system. Every failure is an exception that rises to the top; each layer it
// crosses adds what it was doing with `with_context`, and the top writes the chain with
// `describe`. Messages never carry secrets.

#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace platform {

// An error with a kind name ("TypeError", "JSONDecodeError", ...) shown in reports.
class Error : public std::runtime_error {
 public:
  Error(std::string kind, const std::string& message)
      : std::runtime_error(message), kind_(std::move(kind)) {}
  const std::string& kind() const { return kind_; }

 private:
  std::string kind_;
};

// A value of the wrong kind for the operation.
struct TypeError : Error {
  explicit TypeError(const std::string& message) : Error("TypeError", message) {}
};
// A value of the right kind but unusable content.
struct ValueError : Error {
  explicit ValueError(const std::string& message) : Error("ValueError", message) {}
};
// Text that has no UTF-8 form, or bytes that are not valid in their encoding.
struct UnicodeError : Error {
  explicit UnicodeError(const std::string& message) : Error("UnicodeError", message) {}
};
// A failure of the file system or another operating-system facility, with the system's
// error number where it gave one (0 otherwise).
struct OsError : Error {
  explicit OsError(const std::string& message, int error_number = 0)
      : Error("OSError", message), error_number(error_number) {}
  int error_number;
};

// One step of "what was being done", wrapped around an inner error with std::throw_with_nested.
class Context : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Runs `action`; an exception leaving it rises again nested inside Context(`doing`).
template <class F>
decltype(auto) with_context(std::string_view doing, F&& action) {
  try {
    return std::forward<F>(action)();
  } catch (...) {
    std::throw_with_nested(Context(std::string(doing)));
  }
}

// The report of an error chain: "Kind: message" of the innermost error, then one
// "  while ..." line per context, innermost first. Lines end with "\n".
std::string describe(const std::exception& error);

// The innermost error of a chain (the one that carries the kind and message).
const std::exception& innermost(const std::exception& error);

}  // namespace platform
