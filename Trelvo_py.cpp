// The bridge's main module: reads the command line, runs the named action on the input
// map, and writes the result to standard output and, when asked, to a file.
// Exit status: 0 done (also after --help), 2 for a rejected or empty option (and an
// action's own orderly stop), 1 for any error, reported on standard error.

#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "platform/arguments.h"
#include "platform/console.h"
#include "platform/error.h"
#include "platform/json.h"
#include "platform/process_guard.h"
#include "src/command_line.h"
#include "src/input_map.h"
#include "src/ondera.h"
#include "src/output_file.h"
#include "src/process_end.h"

namespace {

using Action = std::function<std::string(trelvo::InputMap&)>;

// The actions served, by name (exact, case-sensitive); any other name yields "".
const std::map<std::string, Action>& actions() {
  static const std::map<std::string, Action> table = {{"ondera", trelvo::ondera::getTranslation}};
  return table;
}

// The input record: the options as given and the input map made from --inputJsonStr.
struct InputRecord {
  std::string action;
  std::string outputFile;  // empty: no file
  trelvo::InputMap jsonData;
};

// Reads the options; stops with ProcessEnd at --help (0), a rejected argument (2) or an empty
// --action or --inputJsonStr (2). Throws when the input text gives no input map.
InputRecord getInput(int argc, char** argv) {
  const trelvo::ParseOutcome parsed = trelvo::parseOptions(platform::arguments(argc, argv));
  switch (parsed.kind) {
    case trelvo::ParseOutcome::Kind::Help:
      std::cout << parsed.message;
      throw trelvo::ProcessEnd{0};
    case trelvo::ParseOutcome::Kind::Rejected:
      std::cerr << parsed.message;
      throw trelvo::ProcessEnd{2};
    case trelvo::ParseOutcome::Kind::Run:
      break;
  }
  const trelvo::Options& options = parsed.options;
  if (options.action.empty() || options.inputJsonStr.empty()) {
    std::cout << "action or inputJsonStr cannot be empty\n";
    throw trelvo::ProcessEnd{2};
  }
  trelvo::InputMap jsonData = platform::with_context("parsing --inputJsonStr", [&] {
    return trelvo::InputMap::from_json(platform::json::parse(options.inputJsonStr));
  });
  return InputRecord{options.action, options.outputFile, std::move(jsonData)};
}

void outputResult(const std::string& result, const InputRecord& inputData) {
  std::cout << result << '\n' << std::flush;
  // A host that cannot read the answer must not see success.
  if (!std::cout) throw platform::OsError("the result could not be written to standard output");
  if (!inputData.outputFile.empty()) {
    platform::with_context("writing output file " + inputData.outputFile,
                           [&] { trelvo::writeOutputFile(inputData.outputFile, result); });
  }
}

void reportError(const std::string& report) {
  std::cout.flush();
  std::cerr << "Trelvo_py: error: " << report << std::flush;
}

}  // namespace

int main(int argc, char** argv) {
  platform::console::report_closed_output_as_error();
  try {
    platform::with_context("keeping the process memory out of core dumps",
                           platform::protect_process_memory);
    InputRecord inputData = getInput(argc, argv);
    std::string result;
    if (const auto served = actions().find(inputData.action); served != actions().end())
      result = served->second(inputData.jsonData);
    outputResult(result, inputData);
    return 0;
  } catch (const trelvo::ProcessEnd& end) {
    std::cout.flush();
    return end.status;
  } catch (const std::exception& error) {
    reportError(platform::describe(error));
  } catch (...) {
    reportError("Error: an error of unknown kind\n");
  }
  return 1;
}
