// The command line as the bridge's option parser receives it: the arguments after the
// program name, as UTF-8. On Windows the wide command line is split by the system's rules,
// whose backslash and quote cases are listed in the documentation of CommandLineToArgvW.

#include "platform/arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

#ifdef _WIN32
struct SplitCase {
  const wchar_t* command_line;
  std::vector<std::string> arguments;
};

TEST(CommandLine, SplitsByTheWindowsRules) {
  const SplitCase cases[] = {
      {L"Trelvo_py.exe --action ondera", {"--action", "ondera"}},
      {L"Trelvo_py.exe \"a b\"\tc", {"a b", "c"}},
      {L"Trelvo_py.exe \"\"", {""}},
      // Backslashes are literal unless a quote follows them.
      {L"Trelvo_py.exe C:\\out\\result.json", {"C:\\out\\result.json"}},
      // An odd number before a quote: half of them, then a literal quote.
      {L"Trelvo_py.exe a\\\"b", {"a\"b"}},
      {L"Trelvo_py.exe \"{\\\"sourceText\\\": \\\"hi\\\"}\"", {"{\"sourceText\": \"hi\"}"}},
      // An even number before a quote: half of them, and the quote opens or closes.
      {L"Trelvo_py.exe a\\\\\"b c\"", {"a\\b c"}},
      {L"Trelvo_py.exe \"C:\\dir\\\\\" next", {"C:\\dir\\", "next"}},
      // Characters beyond ASCII and beyond the BMP reach the parser as UTF-8.
      {L"Trelvo_py.exe caf\u00e9 \u4f60\u597d \U0001F600",
       {"caf\xC3\xA9", "\xE4\xBD\xA0\xE5\xA5\xBD", "\xF0\x9F\x98\x80"}},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.command_line)));
    EXPECT_EQ(platform::split_command_line(c.command_line), c.arguments);
  }
}
#else
TEST(CommandLine, IsTheArgumentsAfterTheProgramName) {
  char program[] = "Trelvo_py", action[] = "--action", value[] = "caf\xC3\xA9";
  char* argv[] = {program, action, value, nullptr};
  EXPECT_EQ(platform::arguments(3, argv), (std::vector<std::string>{"--action", "caf\xC3\xA9"}));
}
#endif

}  // namespace
