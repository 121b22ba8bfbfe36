// Sends requests through the platform's HTTP session and prints what came back, one JSON
// line per request, for tests that watch the exchange from the server's side.
//
//   http_probe [options] METHOD URL
//     --header NAME:VALUE     a request header; repeat for more, they go out in this order
//     --body TEXT             the body as bytes
//     --body-file PATH        the body streamed from the file, its size announced
//     --announce N            announce N bytes of the file instead of its size
//     --timeouts CONNECT,READ time-outs in seconds
//     --total SECONDS         limit of the whole exchange
//     --max-body BYTES        limit of the answer's body
//     --client-headers        let the client add its own User-Agent and Accept-Encoding
//     --repeat N              send the request N times over one session
//
// Each line is {"status", "content_type", "body_size", "body_hex"} or {"error", "message"}.

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
// After windows.h, which it builds on.
#include <shellapi.h>

#include <vector>
#else
#include <unistd.h>
#endif

#include "platform/error.h"
#include "platform/http_session.h"
#include "platform/json.h"

namespace {

namespace json = platform::json;

#ifdef _WIN32
int open_for_reading(const char* path) { return _open(path, _O_RDONLY | _O_BINARY); }
std::uint64_t file_size(int fd) { return static_cast<std::uint64_t>(_filelengthi64(fd)); }

// The arguments as UTF-8: main's own are in the ANSI code page, which loses characters.
std::vector<std::string> utf8_arguments() {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    std::string argument(length > 0 ? length - 1 : 0, '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, argument.data(), length, nullptr, nullptr);
    arguments.push_back(std::move(argument));
  }
  LocalFree(wide);
  return arguments;
}
#else
int open_for_reading(const char* path) { return ::open(path, O_RDONLY); }
std::uint64_t file_size(int fd) {
  struct stat info = {};
  fstat(fd, &info);
  return static_cast<std::uint64_t>(info.st_size);
}
#endif

std::string hex(std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char byte : bytes) {
    out += kDigits[byte >> 4];
    out += kDigits[byte & 15];
  }
  return out;
}

struct Options {
  platform::HttpRequest request;
  std::string body_text;
  const char* body_file = nullptr;
  std::optional<std::uint64_t> announced;
  int repeat = 1;
};

[[noreturn]] void usage(const std::string& problem) {
  std::fprintf(stderr, "http_probe: %s\n", problem.c_str());
  std::exit(2);
}

Options parse(int argc, char** argv) {
  Options options;
  int position = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool has_value = i + 1 < argc;
    auto value = [&]() -> std::string {
      if (!has_value) usage(std::string(arg) + " needs a value");
      return argv[++i];
    };
    if (arg == "--header") {
      const std::string header = value();
      const std::size_t colon = header.find(':');
      if (colon == std::string::npos) usage("a header is NAME:VALUE");
      options.request.headers[header.substr(0, colon)] = header.substr(colon + 1);
    } else if (arg == "--body") {
      options.body_text = value();
      options.request.body = std::string_view(options.body_text);
    } else if (arg == "--body-file") {
      options.body_file = argv[i + 1];
      value();
    } else if (arg == "--announce") {
      options.announced = std::stoull(value());
    } else if (arg == "--timeouts") {
      const std::string pair = value();
      const std::size_t comma = pair.find(',');
      if (comma == std::string::npos) usage("--timeouts is CONNECT,READ");
      options.request.timeouts =
          platform::Timeouts{std::stod(pair.substr(0, comma)), std::stod(pair.substr(comma + 1))};
    } else if (arg == "--total") {
      options.request.limits.total_seconds = std::stod(value());
    } else if (arg == "--max-body") {
      options.request.limits.max_body_bytes = std::stoull(value());
    } else if (arg == "--client-headers") {
      options.request.client_headers = true;
    } else if (arg == "--repeat") {
      options.repeat = std::stoi(value());
    } else if (position == 0) {
      options.request.method = arg;
      ++position;
    } else if (position == 1) {
      options.request.url = arg;
      ++position;
    } else {
      usage("unexpected argument " + std::string(arg));
    }
  }
  if (position != 2) usage("give METHOD and URL");
  return options;
}

json::Value outcome(platform::HttpSession& session, const platform::HttpRequest& request) {
  json::Object line;
  try {
    const platform::HttpResponse response = session.send(request);
    line["status"] = json::Value(response.status);
    line["content_type"] = json::Value(response.content_type);
    line["body_size"] = json::Value(static_cast<long long>(response.body.size()));
    line["body_hex"] = json::Value(hex(response.body));
  } catch (const platform::Error& error) {
    line["error"] = json::Value(error.kind());
    line["message"] = json::Value(error.what());
  }
  return json::Value(std::move(line));
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  std::vector<std::string> arguments = utf8_arguments();
  std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  argc = static_cast<int>(pointers.size());
  argv = pointers.data();
#endif
  try {
    Options options = parse(argc, argv);
    if (options.body_file) {
      const int fd = open_for_reading(options.body_file);
      if (fd < 0) usage(std::string("cannot open ") + options.body_file);
      options.request.body = platform::FileBody{fd, options.announced.value_or(file_size(fd))};
    }
    const std::unique_ptr<platform::HttpSession> session = platform::open_http_session();
    for (int i = 0; i < options.repeat; ++i) {
      std::printf("%s\n", json::write(outcome(*session, options.request)).c_str());
      std::fflush(stdout);
    }
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "http_probe: %s\n", error.what());
    return 1;
  }
}
