#include "src/command_line.h"

#include <getopt.h>

namespace trelvo {
namespace {

constexpr const char* kProgram = "Trelvo_py";
constexpr const char* kUsage =
    "usage: Trelvo_py [-h] [--action ACTION] [--inputJsonStr INPUTJSONSTR] "
    "[--outputFile OUTPUTFILE]\n";
constexpr const char* kHelp =
    "\n"
    "Runs one request of the desktop translation app: an action on its JSON input.\n"
    "\n"
    "options:\n"
    "  -h, --help            show this help message and exit\n"
    "  --action ACTION       the action to run; \"ondera\" translates\n"
    "  --inputJsonStr INPUTJSONSTR\n"
    "                        the action's input, one JSON object\n"
    "  --outputFile OUTPUTFILE\n"
    "                        a file that also receives the result\n";

enum OptionId { kAction = 1, kInputJsonStr, kOutputFile };

constexpr option kLongOptions[] = {
    {"action", required_argument, nullptr, kAction},
    {"inputJsonStr", required_argument, nullptr, kInputJsonStr},
    {"outputFile", required_argument, nullptr, kOutputFile},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};

const char* optionName(int id) {
  for (const option& o : kLongOptions)
    if (o.name && o.val == id) return o.name;
  return "?";
}

ParseOutcome rejected(const std::string& error) {
  ParseOutcome outcome;
  outcome.kind = ParseOutcome::Kind::Rejected;
  outcome.message = std::string(kUsage) + kProgram + ": error: " + error + "\n";
  return outcome;
}

}  // namespace

ParseOutcome parseOptions(const std::vector<std::string>& args) {
  // getopt_long permutes the pointer array, so it gets its own copy of the arguments.
  std::vector<std::string> storage;
  storage.reserve(args.size() + 1);
  storage.emplace_back(kProgram);
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(storage.size());

  optind = 0;  // glibc: start afresh, also after an earlier parse
  opterr = 0;  // the messages are ours, on the stream the outcome names
  ParseOutcome outcome;
  std::string unrecognized;
  auto note_unrecognized = [&](const std::string& arg) {
    unrecognized += (unrecognized.empty() ? "" : " ") + arg;
  };
  // The leading ":" makes a missing value report ':' instead of '?'.
  for (int c; (c = getopt_long(argc, argv.data(), ":h", kLongOptions, nullptr)) != -1;) {
    switch (c) {
      case kAction: outcome.options.action = optarg; break;
      case kInputJsonStr: outcome.options.inputJsonStr = optarg; break;
      case kOutputFile: outcome.options.outputFile = optarg; break;
      case 'h':
        outcome.kind = ParseOutcome::Kind::Help;
        outcome.message = std::string(kUsage) + kHelp;
        return outcome;
      case ':':
        // A value given to --help: glibc reports '?', the BSD getopt_long of mingw-w64 ':'.
        if (optopt == 'h') return rejected("argument -h/--help: ignored explicit argument");
        return rejected(std::string("argument --") + optionName(optopt) +
                        ": expected one argument");
      default:  // '?': an unknown or ambiguous option, or a value given to --help
        if (optopt == 'h')
          return rejected("argument -h/--help: ignored explicit argument");
        if (optopt != 0)
          note_unrecognized(std::string("-") + static_cast<char>(optopt));
        else
          note_unrecognized(argv[optind - 1]);
    }
  }
  for (int i = optind; i < argc; ++i) note_unrecognized(argv[i]);
  if (!unrecognized.empty()) return rejected("unrecognized arguments: " + unrecognized);
  return outcome;
}

}  // namespace trelvo
