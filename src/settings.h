#pragma once
// The bridge settings: the endpoint host, the access key and the secret key in scrambled
// form, and the scrambler key, read from a JSON file on the translation road only. Nothing
// here holds a plain key; unscrambling is the caller's step.

#include <filesystem>
#include <string>

namespace trelvo {

struct Settings {
  std::filesystem::path file;  // where the settings were read from, for error context
  std::string host;            // host or host:port
  std::string accessKey;       // scrambled
  std::string secretKey;       // scrambled
  std::string scramblerKey;    // 21 ASCII letters and digits
};

// The settings file: the value of TRELVO_SETTINGS when set and not empty, else settings.json
// in the folder of the running executable.
std::filesystem::path settingsPath();

// Reads `file`: a JSON object with the text members "host", "accessKey", "secretKey" and
// "scramblerKey". A missing or unreadable file, bad JSON, or a missing, non-text or malformed
// member throws, with the file and the member in the error chain; no value is ever quoted.
Settings readSettings(const std::filesystem::path& file);

}  // namespace trelvo
