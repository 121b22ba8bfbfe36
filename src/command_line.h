#pragma once
// The bridge's command line: --action, --inputJsonStr and --outputFile, each with one value
// ("--opt value" or "--opt=value", unambiguous prefixes, the last repetition wins), and
// -h/--help. Parsing never ends the process; the caller turns the outcome into output and
// an exit status.

#include <string>
#include <vector>

namespace trelvo {

struct Options {
  std::string action;
  std::string inputJsonStr;
  std::string outputFile;
};

struct ParseOutcome {
  enum class Kind { Run, Help, Rejected };
  Kind kind = Kind::Run;
  Options options;      // for Run
  std::string message;  // Help: the help text; Rejected: the usage line and the error
};

// Parses the arguments after the program name. Not reentrant (getopt_long's state).
ParseOutcome parseOptions(const std::vector<std::string>& args);

}  // namespace trelvo
