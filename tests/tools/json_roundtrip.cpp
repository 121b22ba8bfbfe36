// Reads JSON texts and writes each one back with the project's writer, for the differential
// test against python's json module.
//   json_roundtrip [--sort-keys] FILE   prints write(parse(FILE)), or the error and status 1
//   json_roundtrip [--sort-keys] --batch
//     reads frames "<length>\n<bytes>" from standard input until its end and answers each
//     with "ok <length>\n<text>\n" or "error <length>\n<message>\n"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "platform/error.h"
#include "platform/json.h"

namespace {

namespace json = platform::json;

// The written text, or false with the error message in `out`.
bool roundtrip(const std::string& input, const json::WriteOptions& options, std::string& out) {
  try {
    out = json::write(json::parse(input), options);
    return true;
  } catch (const platform::Error& e) {
    out = e.kind() + ": " + e.what();
    return false;
  }
}

int run_batch(const json::WriteOptions& options) {
  std::string header;
  while (std::getline(std::cin, header)) {
    const std::size_t length = std::stoul(header);
    std::string input(length, '\0');
    if (!std::cin.read(input.data(), static_cast<std::streamsize>(length))) {
      std::cerr << "truncated frame\n";
      return 2;
    }
    std::string out;
    const bool ok = roundtrip(input, options, out);
    std::cout << (ok ? "ok " : "error ") << out.size() << '\n' << out << '\n';
  }
  std::cout.flush();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  // The frames are bytes: no line end may be translated either way.
  ::_setmode(::_fileno(stdin), _O_BINARY);
  ::_setmode(::_fileno(stdout), _O_BINARY);
#endif
  std::ios::sync_with_stdio(false);
  json::WriteOptions options;
  int arg = 1;
  if (arg < argc && std::strcmp(argv[arg], "--sort-keys") == 0) {
    options.sort_keys = true;
    ++arg;
  }
  if (arg + 1 != argc) {
    std::cerr << "usage: json_roundtrip [--sort-keys] (FILE | --batch)\n";
    return 2;
  }
  if (std::strcmp(argv[arg], "--batch") == 0) return run_batch(options);
  std::ifstream file(argv[arg], std::ios::binary);
  if (!file) {
    std::cerr << "cannot open " << argv[arg] << '\n';
    return 2;
  }
  const std::string input((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::string out;
  if (!roundtrip(input, options, out)) {
    std::cerr << out << '\n';
    return 1;
  }
  std::cout << out << '\n';
  return 0;
}
