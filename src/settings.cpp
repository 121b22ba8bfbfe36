/*
 * Finds the bridge's settings file and turns it into a Settings value: a bounded read, a JSON
 * parse, the member checks, then a copy. The raw text and the parsed document live only inside
 * readSettings, in types made for secrets, and the returned record carries the values on. The
 * whole read runs inside with_context, so a failure in a helper such as textMember leaves with the
 * file's path attached.
 */
#include "src/settings.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "platform/environment.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/json.h"
#include "platform/secret_json.h"
#include "platform/secret_text.h"

namespace trelvo {
namespace fs = std::filesystem;
namespace json = platform::json;

namespace {

// A settings file is a few hundred bytes; the cap keeps a wrong path (a device, a huge
// log) from being read without end.
constexpr std::uint64_t kMaxSettingsBytes = 64 * 1024;
constexpr std::size_t kScramblerKeyLength = 21;

// The result refers into the parsed document, so it must be copied before that document goes out
// of scope.
const std::string& textMember(const json::Object& settings, const std::string& name) {
  const json::Value* value = settings.find(name);
  if (value == nullptr) throw platform::ValueError("member \"" + name + "\" is missing");
  if (!value->is_string())
    throw platform::TypeError("member \"" + name + "\" must be text, not " + value->type_name());
  return value->as_string();
}

bool isScramblerKey(std::string_view key) {
  // The lambda takes unsigned char because isalnum is undefined for a negative value, which a byte
  // such as 0xE9 has where char is signed.
  return key.size() == kScramblerKeyLength &&
         std::all_of(key.begin(), key.end(), [](unsigned char c) { return std::isalnum(c) != 0; });
}

}  // namespace

fs::path settingsPath() {
  const std::optional<std::string> named = platform::environment::get("TRELVO_SETTINGS");
  if (named && !named->empty()) return fs::path(*named);
  // Looked up only on this branch, so a run that names its file does not depend on it.
  return platform::with_context("locating the settings file beside the executable", [] {
    return fs::path(platform::files::executable_path()).parent_path() / "settings.json";
  });
}

Settings readSettings(const fs::path& file) {
  return platform::with_context("reading settings file " + file.string(), [&] {
    const platform::SecretText text =
        platform::files::read_bounded(file.string(), kMaxSettingsBytes);
    const json::SecretDocument document(text.view(), "the settings file");
    if (!document.value().is_object())
      throw platform::TypeError("the settings must be a JSON object, not " +
                                document.value().type_name());
    const json::Object& members = document.value().as_object();
    // Braces evaluate left to right: if both "host" and "secretKey" are missing, "host" is
    // reported.
    Settings settings{file, textMember(members, "host"),
                      platform::SecretText(textMember(members, "accessKey")),
                      platform::SecretText(textMember(members, "secretKey")),
                      platform::SecretText(textMember(members, "scramblerKey"))};
    if (!isScramblerKey(settings.scramblerKey.view()))
      throw platform::ValueError("member \"scramblerKey\" must be 21 ASCII letters and digits");
    return settings;
  });
}

}  // namespace trelvo
