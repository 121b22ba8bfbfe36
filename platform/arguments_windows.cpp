#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include <memory>

#include "platform/arguments.h"
#include "platform/error.h"
#include "platform/wide_text.h"

namespace platform {
namespace {

struct LocalFree {
  void operator()(wchar_t** block) const { ::LocalFree(block); }
};

}  // namespace

// The C runtime's argv is in the ANSI code page and splits by its own rules; the wide
// command line, split by the system, carries every character as it was given.
std::vector<std::string> arguments(int, char**) { return split_command_line(::GetCommandLineW()); }

std::vector<std::string> split_command_line(const wchar_t* command_line) {
  int count = 0;
  const std::unique_ptr<wchar_t*[], LocalFree> split(::CommandLineToArgvW(command_line, &count));
  if (!split) throw OsError("cannot split the command line", static_cast<int>(::GetLastError()));
  std::vector<std::string> args;
  for (int i = 1; i < count; ++i) {
    args.push_back(with_context("reading argument " + std::to_string(i) + " of the command line",
                                [&] { return wide_text::to_utf8(split[i]); }));
  }
  return args;
}

}  // namespace platform
