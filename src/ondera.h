#pragma once
// The translation action: checks the request hash against the stored credentials, then sends
// one signed TranslateText call (service "translate", version "2020-06-01") and returns the
// service's JSON answer as ASCII-only JSON text.

#include <string>

#include "src/input_map.h"

namespace trelvo::ondera {

// Reads the bridge settings, unscrambles the key pair and compares md5(sourceText + ak + sk)
// with inputData["hash"]; on a mismatch prints "hash error" and throws ProcessEnd{2}, sending
// nothing. Every other failure (settings, a non-text "sourceText" or "region",
// transport, a status other than 200) escapes as an exception with its context.
std::string getTranslation(InputMap& inputData);

}  // namespace trelvo::ondera
