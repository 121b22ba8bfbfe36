// Temporary security tokens: RFC 3339 local times, and what sign_sts2 puts in a token.
// The cipher and signature are checked from outside by sts_check.py.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "onderacloud/Policy.h"
#include "onderacloud/base/Service.h"
#include "onderacloud/util/Util.h"
#include "platform/base64.h"
#include "platform/error.h"
#include "platform/json.h"
#include "support/fixed_clock.h"
#include "support/scoped_env.h"
#include "support/scoped_tz.h"
#include "support/temp_dir.h"

namespace {

namespace json = platform::json;
using onderacloud::as_json;
using onderacloud::Policy;
using onderacloud::SecurityToken2;
using onderacloud::Statement;
using onderacloud::base::Service;
using test_support::ScopedEnv;
using test_support::ScopedTz;

// Checks how instants turn into local time text and what a signed temporary token holds. The time
// tests run tables of zone and instant through to_rfc3339, up to both ends of the four-digit
// years. The token tests share a fixture with a fixed clock, zone and credentials; they call
// sign_sts2, strip the prefix from the session token, decode the base64 and inspect the JSON
// inside. Known HMAC answers close the file, since the token tests themselves check only the
// length of the signature.
struct TimeCase {
  const char* zone;
  std::int64_t t;
  const char* text;
};

// Expected texts from python3's time.strftime under the same TZ, with ":" put in the offset.
TEST(ToRfc3339, LocalTimeWithTheOffsetInForce) {
  TRELVO_SKIP_WITHOUT_TZ();
  // POSIX zone strings count hours west of Greenwich, so CST-8 means +08:00. The EST5EDT rows sit
  // one second either side of each change: in March 01:59:59 is followed by 03:00:00, and in
  // November 01:59:59 is followed by 01:00:00, where only the offset tells the repeated hour
  // apart. The last row needs the year padded to four digits.
  const TimeCase cases[] = {
      {"UTC0", 86400, "1970-01-02T00:00:00+00:00"},
      {"CST-8", 86400, "1970-01-02T08:00:00+08:00"},
      {"EST5", 86400, "1970-01-01T19:00:00-05:00"},
      {"IST-5:30", 86400, "1970-01-02T05:30:00+05:30"},
      {"NST3:30", 86400, "1970-01-01T20:30:00-03:30"},
      {"EST5EDT,M3.2.0,M11.1.0", 1710053999, "2024-03-10T01:59:59-05:00"},
      {"EST5EDT,M3.2.0,M11.1.0", 1710054000, "2024-03-10T03:00:00-04:00"},
      {"EST5EDT,M3.2.0,M11.1.0", 1730613599, "2024-11-03T01:59:59-04:00"},
      {"EST5EDT,M3.2.0,M11.1.0", 1730613600, "2024-11-03T01:00:00-05:00"},
      {"UTC0", 253402300799, "9999-12-31T23:59:59+00:00"},
      {"UTC0", -62135596800, "0001-01-01T00:00:00+00:00"},
      {"UTC0", -30610224000, "1000-01-01T00:00:00+00:00"},
      {"UTC0", -30610224001, "0999-12-31T23:59:59+00:00"},
  };
  for (const TimeCase& c : cases) {
    ScopedTz zone(c.zone);
    EXPECT_EQ(Service::to_rfc3339(c.t), c.text) << c.zone << " " << c.t;
  }
}

TEST(ToRfc3339, InstantsBeyondFourDigitYearsFail) {
  TRELVO_SKIP_WITHOUT_TZ();
  // The limit applies to the local year, not the UTC one: 253402300799 is still 9999 in UTC but
  // 07:59:59 on 1 January 10000 at +08:00. The int64 limits must end in the same ValueError. The
  // text field is unused here.
  const TimeCase cases[] = {
      {"UTC0", 253402300800, ""},
      {"CST-8", 253402300799, ""},  // already year 10000 in local time
      {"UTC0", -62135596801, ""},
      {"UTC0", std::numeric_limits<std::int64_t>::max(), ""},
      {"UTC0", std::numeric_limits<std::int64_t>::min(), ""},
  };
  for (const TimeCase& c : cases) {
    ScopedTz zone(c.zone);
    EXPECT_THROW(Service::to_rfc3339(c.t), platform::ValueError) << c.zone << " " << c.t;
  }
}

class SignSts2 : public ::testing::Test {
 protected:
  static constexpr std::int64_t kNow = 1700000000;

  void SetUp() override {
    // The fixture keeps its own pointer to the credentials handed to the service, so a test can
    // change a key after the service is built.
    credentials = std::make_shared<onderacloud::Credentials>("AKLTlong", "long-term-secret", "sts",
                                                             "cn-north-1");
    // The .invalid domain is reserved and never resolves, so a request sent by mistake could not
    // reach a real host.
    auto info = std::make_shared<onderacloud::ServiceInfo>("sts.invalid", onderacloud::HeaderMap{},
                                                           credentials, 5.0, 5.0);
    service = std::make_unique<Service>(info, std::make_shared<onderacloud::ApiTable>());
  }

  // The inner token's JSON text, as the session token carries it.
  static std::string inner_text(const SecurityToken2& sts) {
    // This check doesn't stop the function, so a wrong prefix is reported and decoding still goes
    // on from the fifth character.
    EXPECT_EQ(sts.session_token.substr(0, 4), Service::SESSION_TOKEN_PREFIX);
    return platform::base64::decode_strict(sts.session_token.substr(4));
  }
  static json::Object inner_of(const SecurityToken2& sts) { return json::parse(inner_text(sts)).as_object(); }

  // Members are built in this order and destroyed in reverse: the directory must exist before HOME
  // can point to it, and it outlives that setting.
  test_support::TempDir home;
  ScopedEnv home_env{"HOME", home.path().string()};
  ScopedEnv ak_env{"ONDERA_ACCESSKEY", std::nullopt};
  ScopedEnv sk_env{"ONDERA_SECRETKEY", std::nullopt};
  ScopedTz zone{"CST-8"};
  // The extra 999 ms show that the fraction is dropped: the tests expect a current time ending in
  // 13:20, where rounding would give 13:21.
  test_support::ScopedClock clock{test_support::instant_ms(kNow * 1000 + 999)};
  std::shared_ptr<onderacloud::Credentials> credentials;
  std::unique_ptr<Service> service;
};

TEST_F(SignSts2, FillsEveryField) {
  const SecurityToken2 sts = service->sign_sts2(json::Value(), 3600);
  EXPECT_EQ(sts.access_key_id.size(), 47u);
  EXPECT_EQ(sts.access_key_id.substr(0, 4), Service::TEMPORARY_KEY_ID_PREFIX);
  EXPECT_EQ(sts.secret_access_key.size(), 64u);
  EXPECT_EQ(sts.current_time, "2023-11-15T06:13:20+08:00");
  EXPECT_EQ(sts.expired_time, "2023-11-15T07:13:20+08:00");

  const json::Object inner = inner_of(sts);
  std::vector<std::string> names;
  for (const auto& [name, value] : inner) names.push_back(name);
  // Comparing the whole list, order included, catches a field that is added, missing or renamed.
  EXPECT_EQ(names, (std::vector<std::string>{"AccessKeyId", "ExpiredTime", "LTAccessKeyId", "PolicyString",
                                             "Signature", "SignedSecretAccessKey"}));
  EXPECT_EQ(inner.at("AccessKeyId").as_string(), sts.access_key_id);
  EXPECT_EQ(inner.at("LTAccessKeyId").as_string(), "AKLTlong");
  EXPECT_EQ(inner.at("ExpiredTime").as_int64(), kNow + 3600);
  EXPECT_EQ(inner.at("PolicyString").as_string(), "");
  EXPECT_EQ(inner.at("SignedSecretAccessKey").as_string().size(), 108u);
  EXPECT_EQ(inner.at("Signature").as_string().size(), 64u);
  // The token's JSON must be written without blanks after its separators. The check works because
  // no value in this token contains a space.
  EXPECT_EQ(inner_text(sts).find(' '), std::string::npos);
}

TEST_F(SignSts2, LifetimeIsAtLeastSixtySeconds) {
  struct Case {
    std::int64_t expire, lifetime;
  };
  // Anything below 60, negative values included, is raised to 60, and larger values pass
  // unchanged: 59 gives kNow + 60, 61 gives kNow + 61. The token's number and the text field must
  // agree on the result.
  for (const Case c : {Case{0, 60}, Case{59, 60}, Case{-100, 60}, Case{60, 60}, Case{61, 61}, Case{3600, 3600},
                       Case{std::numeric_limits<std::int64_t>::min(), 60}}) {
    const SecurityToken2 sts = service->sign_sts2(json::Value(), c.expire);
    EXPECT_EQ(inner_of(sts).at("ExpiredTime").as_int64(), kNow + c.lifetime) << c.expire;
    EXPECT_EQ(sts.expired_time, Service::to_rfc3339(kNow + c.lifetime)) << c.expire;
  }
}

TEST_F(SignSts2, ExpiryBeyondTheCalendarFails) {
  // The first value would overflow int64 once added to the current time. The second adds up to
  // 301700000000 without overflow but lies past the year 9999. Both must fail alike.
  for (std::int64_t expire : {std::numeric_limits<std::int64_t>::max(), std::int64_t{300000000000}})
    EXPECT_THROW(service->sign_sts2(json::Value(), expire), platform::ValueError) << expire;
}

TEST_F(SignSts2, PolicyStrings) {
  struct Case {
    json::Value policy;
    const char* text;
  };
  const Case cases[] = {
      {json::Value(), ""},
      {json::Object{}, "{}"},
      {as_json(Policy({})), R"({"Statement":[]})"},
      {as_json(Policy({as_json(Statement::new_allow_statement({"a b"}, {"c"}))})),
       R"({"Statement":[{"Action":["ab"],"Effect":"Allow","Resource":["c"]}]})"},
      {json::Object{{"b", 1}, {"a", json::Object{{"d", true}, {"c", json::Array{}}}}},
       R"({"a":{"c":[],"d":true},"b":1})"},
      {json::Object{{"k", "caf\xc3\xa9"}}, R"({"k":"caf\u00e9"})"},
  };
  for (const Case& c : cases) {
    const SecurityToken2 sts = service->sign_sts2(c.policy, 3600);
    EXPECT_EQ(inner_of(sts).at("PolicyString").as_string(), c.text) << c.text;
  }
  const SecurityToken2 accented = service->sign_sts2(json::Object{{"k", "\xc3\xa9"}}, 3600);
  // The policy is JSON text stored as a string inside JSON, so its quotes and its backslash are
  // escaped a second time. Parsing would undo that layer, hence the search in the raw text.
  EXPECT_NE(inner_text(accented).find(R"("{\"k\":\"\\u00e9\"}")"), std::string::npos) << inner_text(accented);
}

TEST_F(SignSts2, UnwritablePolicyFailsWithTheWritersTypeError) {
  const json::Value token = as_json(SecurityToken2());
  EXPECT_THROW(service->sign_sts2(token, 3600), platform::TypeError);
  // The same value one level down, inside the policy's statement list, must raise the same error
  // as it does at the top.
  EXPECT_THROW(service->sign_sts2(as_json(Policy({token})), 3600), platform::TypeError);
}

TEST_F(SignSts2, ReadsTheCredentialsAtTheCall) {
  const SecurityToken2 before = service->sign_sts2(json::Value(), 3600);
  service->set_ak("AKLTchanged");
  const json::Object inner = inner_of(service->sign_sts2(json::Value(), 3600));
  EXPECT_EQ(inner.at("LTAccessKeyId").as_string(), "AKLTchanged");
  // The clock stands still between the two calls, so the passing of time can't be what makes the
  // key ids differ.
  EXPECT_NE(inner.at("AccessKeyId").as_string(), inner_of(before).at("AccessKeyId").as_string());
}

TEST_F(SignSts2, SecretKeyMustBeUtf8Text) {
  // The bytes ED A0 80 would encode the surrogate U+D800, which UTF-8 forbids.
  const std::string lone_surrogate = "k\xed\xa0\x80";
  credentials->set_sk(lone_surrogate);
  try {
    service->sign_sts2(json::Value(), 3600);
    FAIL() << "a secret key without UTF-8 form was used";
  } catch (const platform::UnicodeError& e) {
    // Error messages tend to end up in logs, so this one must not quote the secret key.
    EXPECT_EQ(std::string(e.what()).find(lone_surrogate), std::string::npos);
  }
  // Credentials can hold any JSON value. A number or null must be refused as the wrong type, not
  // turned into text and used as a key.
  credentials->set_sk(5);
  EXPECT_THROW(service->sign_sts2(json::Value(), 3600), platform::TypeError);
  credentials->set_sk(json::Value());
  EXPECT_THROW(service->sign_sts2(json::Value(), 3600), platform::TypeError);
}

// RFC 4231 test cases 1, 2 and 6 (a key longer than the block), through the HMAC that signs tokens.
TEST(TokenSignature, HmacSha256KnownAnswers) {
  using onderacloud::util::Util;
  EXPECT_EQ(Util::to_hex(Util::hmac_sha256(std::string(20, '\x0b'), "Hi There")),
            "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
  EXPECT_EQ(Util::to_hex(Util::hmac_sha256("Jefe", "what do ya want for nothing?")),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  // SHA-256 works on 64-byte blocks, so this 131-byte key is hashed first, while the 20-byte and
  // 4-byte keys above are padded with zeros.
  EXPECT_EQ(Util::to_hex(Util::hmac_sha256(std::string(131, '\xaa'),
                                           "Test Using Larger Than Block-Size Key - Hash Key First")),
            "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
}

}  // namespace
