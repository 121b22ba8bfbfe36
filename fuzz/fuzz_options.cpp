// Splits the input at NUL bytes into command-line arguments and parses them, twice, to
// show that the parser neither crashes nor ends the process, and that it starts afresh.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "src/command_line.h"

namespace {

bool same(const trelvo::ParseOutcome& a, const trelvo::ParseOutcome& b) {
  return a.kind == b.kind && a.message == b.message && a.options.action == b.options.action &&
         a.options.inputJsonStr == b.options.inputJsonStr &&
         a.options.outputFile == b.options.outputFile;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args;
  if (size > 0) args.emplace_back();
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0)
      args.emplace_back();
    else
      args.back().push_back(static_cast<char>(data[i]));
  }
  const trelvo::ParseOutcome first = trelvo::parseOptions(args);
  if (!same(first, trelvo::parseOptions(args))) std::abort();
  if (first.kind != trelvo::ParseOutcome::Kind::Run && first.message.rfind("usage: ", 0) != 0)
    std::abort();
  return 0;
}
