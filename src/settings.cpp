#include "src/settings.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/error.h"
#include "platform/json.h"

namespace trelvo {
namespace fs = std::filesystem;
namespace json = platform::json;

namespace {

// A settings file is a few hundred bytes; the cap keeps a wrong path (a device, a huge
// log) from being read without end.
constexpr std::uintmax_t kMaxSettingsBytes = 64 * 1024;
constexpr std::size_t kScramblerKeyLength = 21;

std::string readWhole(const fs::path& file) {
  std::error_code error;
  const fs::file_status status = fs::status(file, error);
  if (error) throw platform::OsError("cannot open the file: " + error.message());
  if (!fs::is_regular_file(status)) throw platform::OsError("not a regular file");
  const std::uintmax_t size = fs::file_size(file, error);
  if (error) throw platform::OsError("cannot read the file's size: " + error.message());
  if (size > kMaxSettingsBytes) throw platform::ValueError("the file is larger than 64 KiB");
  std::ifstream in(file, std::ios::binary);
  if (!in) throw platform::OsError("cannot open the file");
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw platform::OsError("cannot read the file");
  return content;
}

const std::string& textMember(const json::Object& settings, const std::string& name) {
  const json::Value* value = settings.find(name);
  if (value == nullptr) throw platform::ValueError("member \"" + name + "\" is missing");
  if (!value->is_string())
    throw platform::TypeError("member \"" + name + "\" must be text, not " + value->type_name());
  return value->as_string();
}

bool isScramblerKey(const std::string& key) {
  return key.size() == kScramblerKeyLength &&
         std::all_of(key.begin(), key.end(), [](unsigned char c) { return std::isalnum(c) != 0; });
}

}  // namespace

fs::path settingsPath() {
  const char* named = std::getenv("TRELVO_SETTINGS");
  if (named != nullptr && *named != '\0') return fs::path(named);
  return platform::with_context("locating the settings file beside the executable", [] {
    std::error_code error;
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    if (error) throw platform::OsError("cannot resolve /proc/self/exe: " + error.message());
    return executable.parent_path() / "settings.json";
  });
}

Settings readSettings(const fs::path& file) {
  return platform::with_context("reading settings file " + file.string(), [&] {
    const json::Value document = json::parse(readWhole(file));
    if (!document.is_object())
      throw platform::TypeError("the settings must be a JSON object, not " + document.type_name());
    const json::Object& members = document.as_object();
    Settings settings{file, textMember(members, "host"), textMember(members, "accessKey"),
                      textMember(members, "secretKey"), textMember(members, "scramblerKey")};
    if (!isScramblerKey(settings.scramblerKey))
      throw platform::ValueError("member \"scramblerKey\" must be 21 ASCII letters and digits");
    return settings;
  });
}

}  // namespace trelvo
