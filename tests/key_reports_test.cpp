// Reports of keys that cannot be used: each says which key or file is at fault and what was
// being done, and holds no byte, no position and no part of a key or of a file that holds
// keys. Every road fails before anything is sent.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "onderacloud/base/Service.h"
#include "platform/base64.h"
#include "platform/error.h"
#include "src/_crypt.h"
#include "src/input_map.h"
#include "src/ondera.h"
#include "support/fake_http_session.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

using onderacloud::ApiInfo;
using onderacloud::ApiTable;
using onderacloud::Credentials;
using onderacloud::ServiceInfo;
using onderacloud::base::Service;
using test_support::ScopedEnv;
using test_support::TempDir;

// Key texts around one byte that is not UTF-8; the report may hold none of their parts.
const std::string kBadSecret =
    "SKsecretpart\xff"
    "secrettail";
const std::string kBadAccess =
    "AKLTaccesspart\xff"
    "accesstail";
const std::vector<std::string> kKeyParts = {"SKsecretpart", "secrettail", "AKLTaccesspart",
                                            "accesstail", "\xff"};
// What reader and decoder messages say about where a bad byte sits, or which byte it is.
const std::vector<std::string> kWhereWords = {"position", "column", "(char",
                                              "at byte",  "0xff",   "offset"};
constexpr const char* kScramblerKey = "Q7rT2mXw9LpK4sVb8NcZ1";

struct Road {
  const char* name;
  // Runs the road in `dir` with the given sent-request log; returns the report of its failure.
  std::function<void(const TempDir& dir, std::shared_ptr<test_support::FakeHttpSession::Script>)>
      run;
  std::vector<std::string> says;  // fragments the report must hold
  // The bad byte comes from the environment or the credentials file, which Windows reads as
  // text (wide, or in the ANSI code page): there it always arrives as valid UTF-8.
  bool byte_from_system_text = false;
};

// A Service over the keys "caller-ak"/"caller-sk" with HOME at `dir`, calling one JSON API.
void call_service(const TempDir& dir, std::shared_ptr<test_support::FakeHttpSession::Script> sent,
                  bool mint_a_token = false) {
  ScopedEnv home("HOME", dir.path().string());
  auto credentials = std::make_shared<Credentials>("caller-ak", "caller-sk", "translate", "r");
  auto info =
      std::make_shared<ServiceInfo>("127.0.0.1:1", onderacloud::HeaderMap{}, credentials, 8, 8);
  auto apis = std::make_shared<ApiTable>();
  apis->emplace("translate", ApiInfo("POST", "/", {}, {}, {}));
  Service service(info, apis, std::make_unique<test_support::FakeHttpSession>(sent));
  if (mint_a_token) {
    service.sign_sts2(nullptr, 3600);
    return;
  }
  platform::json::Object params;
  service.json("translate", params, "{}");
}

// The translation action over a settings file whose members are `members` plus the host.
void translate_with_settings(const TempDir& dir, const std::string& members) {
  const auto file = dir.write("settings.json", R"({"host": "127.0.0.1:1", )" + members + "}");
  ScopedEnv settings("TRELVO_SETTINGS", file.string());
  trelvo::InputMap input = trelvo::InputMap::from_json(
      platform::json::parse(R"({"sourceText": "hi", "hash": "0", "region": "r"})"));
  trelvo::ondera::getTranslation(input);
}

std::string scrambled_member(const char* name, const std::string& scrambled) {
  return "\"" + std::string(name) + "\": \"" + scrambled + "\"";
}

// Base64 of bytes that are no UTF-8: what a damaged scrambled key decodes to.
const std::string kNotUtf8Scrambled = platform::base64::encode_urlsafe(
    "\xff\xfe"
    "AKLTaccesspart");

class KeyReports : public testing::TestWithParam<Road> {};

TEST_P(KeyReports, NameTheFaultAndWhatWasDoneButNoByteOfTheKeys) {
#ifdef _WIN32
  if (GetParam().byte_from_system_text)
    GTEST_SKIP() << "Windows hands environment values and the credentials file over as text";
#endif
  ScopedEnv access("ONDERA_ACCESSKEY", std::nullopt);
  ScopedEnv secret("ONDERA_SECRETKEY", std::nullopt);
  TempDir dir;
  auto sent = std::make_shared<test_support::FakeHttpSession::Script>();
  std::string report;
  try {
    GetParam().run(dir, sent);
    FAIL() << "no error";
  } catch (const std::exception& error) {
    report = platform::describe(error);
  }
  for (const std::string& fragment : GetParam().says)
    EXPECT_NE(report.find(fragment), std::string::npos)
        << "no \"" << fragment << "\" in " << report;
  for (const std::string& part : kKeyParts)
    EXPECT_EQ(report.find(part), std::string::npos) << "a key part in " << report;
  for (const std::string& word : kWhereWords)
    EXPECT_EQ(report.find(word), std::string::npos) << "\"" << word << "\" in " << report;
  EXPECT_TRUE(sent->sent.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Roads, KeyReports,
    testing::Values(
        Road{"EnvironmentSecretKey",
             [](const TempDir& dir, auto sent) {
               ScopedEnv ak("ONDERA_ACCESSKEY", "AKLTgood");
               ScopedEnv sk("ONDERA_SECRETKEY", kBadSecret);
               call_service(dir, sent);
             },
             {"UnicodeError: the secret key is not valid UTF-8", "signing key",
              "while calling API translate"},
             true},
        Road{"EnvironmentAccessKey",
             [](const TempDir& dir, auto sent) {
               ScopedEnv ak("ONDERA_ACCESSKEY", kBadAccess);
               ScopedEnv sk("ONDERA_SECRETKEY", "good-secret");
               call_service(dir, sent);
             },
             {"UnicodeError: the access key is not valid UTF-8", "while calling API translate"},
             true},
        Road{"TokenFromASecretKey",
             [](const TempDir& dir, auto sent) {
               ScopedEnv ak("ONDERA_ACCESSKEY", "AKLTgood");
               ScopedEnv sk("ONDERA_SECRETKEY", kBadSecret);
               call_service(dir, sent, true);
             },
             {"UnicodeError: the secret key is not valid UTF-8", "token key"},
             true},
        Road{"TokenFromAnAccessKey",
             [](const TempDir& dir, auto sent) {
               ScopedEnv ak("ONDERA_ACCESSKEY", kBadAccess);
               ScopedEnv sk("ONDERA_SECRETKEY", "good-secret");
               call_service(dir, sent, true);
             },
             {"UnicodeError: the access key is not valid UTF-8", "token"},
             true},
        Road{"CredentialsFileNotUtf8",
             [](const TempDir& dir, auto sent) {
               dir.write(".ondera/config",
                         "{\"ak\": \"AKLTgood\", \"sk\": \"" + kBadSecret + "\"}");
               call_service(dir, sent);
             },
             {"JSONDecodeError: the credentials file is not valid JSON",
              "while reading credentials file"},
             true},
        Road{"CredentialsFileSyntax",
             [](const TempDir& dir, auto sent) {
               dir.write(".ondera/config", R"({"sk": "SKsecretpart" "ak": "accesstail"})");
               call_service(dir, sent);
             },
             {"JSONDecodeError: the credentials file is not valid JSON",
              "while reading credentials file"}},
        Road{"ScrambledAccessKeyNotUtf8",
             [](const TempDir& dir, auto) {
               translate_with_settings(dir, scrambled_member("accessKey", kNotUtf8Scrambled) +
                                                ", " + scrambled_member("secretKey", "") + ", " +
                                                scrambled_member("scramblerKey", kScramblerKey));
             },
             {"UnicodeError: the scrambled text does not decode to UTF-8",
              "while decoding member \"accessKey\" of settings file"}},
        Road{"ScrambledSecretKeyNotUtf8",
             [](const TempDir& dir, auto) {
               translate_with_settings(dir, scrambled_member("accessKey", "") + ", " +
                                                scrambled_member("secretKey", kNotUtf8Scrambled) +
                                                ", " +
                                                scrambled_member("scramblerKey", kScramblerKey));
             },
             {"UnicodeError: the scrambled text does not decode to UTF-8",
              "while decoding member \"secretKey\" of settings file"}},
        Road{"SettingsFileSyntax",
             [](const TempDir& dir, auto) {
               translate_with_settings(dir, R"("accessKey": "AKLTaccesspart" "secretKey": "")");
             },
             {"JSONDecodeError: the settings file is not valid JSON",
              "while reading settings file"}}),
    [](const testing::TestParamInfo<Road>& info) { return std::string(info.param.name); });

TEST(KeyReports, AScramblerKeyThatIsNotUtf8IsNamedWithoutItsBytes) {
  try {
    trelvo::crypt::decode("",
                          "Q7rT2mXw9\xff"
                          "LpK4sVb8NcZ");
    FAIL() << "no error";
  } catch (const std::exception& error) {
    const std::string report = platform::describe(error);
    EXPECT_NE(report.find("UnicodeError: the scrambler key is not valid UTF-8"), std::string::npos)
        << report;
    for (const std::string& word : kWhereWords)
      EXPECT_EQ(report.find(word), std::string::npos) << report;
    EXPECT_EQ(report.find("Q7rT2mXw9"), std::string::npos) << report;
  }
}

}  // namespace
