#pragma once
// The bridge settings: the endpoint host, the access key and the secret key in scrambled
// form, and the scrambler key, read from a JSON file on the translation road only. Nothing
// here holds a plain key; unscrambling is the caller's step. The scrambled keys and the
// scrambler key together give the plain keys, so all three are wiped when dropped.

#include <filesystem>
#include <string>

#include "platform/secret_text.h"

namespace trelvo {

struct Settings {
  std::filesystem::path file;         // where the settings were read from, for error context
  std::string host;                   // host or host:port
  platform::SecretText accessKey;     // scrambled
  platform::SecretText secretKey;     // scrambled
  platform::SecretText scramblerKey;  // 21 ASCII letters and digits
};

// The settings file: the value of TRELVO_SETTINGS when set and not empty, else settings.json
// in the folder of the running executable.
std::filesystem::path settingsPath();

// Reads `file`: a JSON object with the text members "host", "accessKey", "secretKey" and
// "scramblerKey". A missing or unreadable file, bad JSON, or a missing, non-text or malformed
// member throws, with the file and the member in the error chain; no value, and no byte or
// position of the file's text, is ever quoted.
Settings readSettings(const std::filesystem::path& file);

}  // namespace trelvo
