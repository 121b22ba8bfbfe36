#include "src/ondera.h"

#include <iostream>
#include <memory>

#include "onderacloud/ApiInfo.h"
#include "onderacloud/Credentials.h"
#include "onderacloud/ServiceInfo.h"
#include "onderacloud/base/Service.h"
#include "platform/error.h"
#include "platform/json.h"
#include "platform/secret_memory.h"
#include "platform/secret_text.h"
#include "src/_crypt.h"
#include "src/process_end.h"
#include "src/settings.h"

namespace trelvo::ondera {
namespace json = platform::json;
using platform::with_context;

namespace {

constexpr int kTimeoutSeconds = 8;
// The whole call, connect included, so every run ends well within 30 s of its start.
constexpr double kCallTimeLimitSeconds = 25;

struct KeyPair {
  platform::SecretText accessKey;
  platform::SecretText secretKey;
};

KeyPair unscramble(const Settings& settings) {
  const std::string where = " of settings file " + settings.file.string();
  KeyPair keys;
  keys.accessKey = with_context("decoding member \"accessKey\"" + where, [&] {
    return crypt::decode(settings.accessKey.view(), settings.scramblerKey.view());
  });
  keys.secretKey = with_context("decoding member \"secretKey\"" + where, [&] {
    return crypt::decode(settings.secretKey.view(), settings.scramblerKey.view());
  });
  return keys;
}

std::string requestHash(const json::Value& sourceText, const KeyPair& keys) {
  return with_context("computing the request hash", [&] {
    if (!sourceText.is_string())
      throw platform::TypeError("\"sourceText\" must be text, not " + sourceText.type_name());
    const std::string& text = sourceText.as_string();
    platform::SecretText input;
    input.reserve(text.size() + keys.accessKey.size() + keys.secretKey.size());
    input.append(text);
    input.append(keys.accessKey.view());
    input.append(keys.secretKey.view());
    return crypt::md5(input.view());
  });
}

// Exact and case-sensitive; a value that is not text never matches. The digest is keyed by
// the stored pair, so it is compared in constant time.
bool hashMatches(const json::Value& given, const std::string& expected) {
  if (!given.is_string()) return false;
  return platform::equal_in_constant_time(given.as_string(), expected);
}

}  // namespace

std::string getTranslation(InputMap& inputData) {
  const Settings settings = readSettings(settingsPath());
  const KeyPair keys = unscramble(settings);

  const std::string hashText = requestHash(inputData["sourceText"], keys);
  if (!hashMatches(inputData["hash"], hashText)) {
    std::cout << "hash error\n";
    throw ProcessEnd{2};
  }

  onderacloud::HeaderMap header;
  header.set("Content-Type", "application/json");
  // The region is passed on as read; a value that is not text fails when the request is signed.
  // The record wipes its copies of the keys when the last holder drops it.
  auto credentials = std::make_shared<onderacloud::Credentials>(
      keys.accessKey.view(), keys.secretKey.view(), "translate", inputData["region"]);
  auto serviceInfo = std::make_shared<onderacloud::ServiceInfo>(
      settings.host, std::move(header), credentials, kTimeoutSeconds, kTimeoutSeconds);
  json::Object query;
  query.set("Action", "TranslateText");
  query.set("Version", "2020-06-01");
  auto apiTable = std::make_shared<onderacloud::ApiTable>();
  apiTable->emplace("translate", onderacloud::ApiInfo("POST", "/", std::move(query), {}, {}));

  onderacloud::base::Service service =
      with_context("setting up the translation service client",
                   [&] { return onderacloud::base::Service(serviceInfo, apiTable); });
  service.set_total_timeout(kCallTimeLimitSeconds);

  json::Object body;
  body.set("SourceLanguage", inputData["sourceLan"]);
  body.set("TargetLanguage", inputData["targetLan"]);
  body.set("TextList", json::Array{inputData["sourceText"]});
  const std::string bodyText = json::write(json::Value(std::move(body)));

  json::Object params;
  return with_context("calling TranslateText at " + settings.host,
                      [&] { return service.json("translate", params, bodyText); });
}

}  // namespace trelvo::ondera
