// The policy and token records: their JSON forms through ComplexEncoder and their text forms.

#include <gtest/gtest.h>

#include <string>

#include "onderacloud/Policy.h"
#include "platform/error.h"
#include "platform/json.h"

namespace {

namespace json = platform::json;
using onderacloud::as_json;
using onderacloud::ComplexEncoder;
using onderacloud::InnerToken;
using onderacloud::Policy;
using onderacloud::SecurityToken2;
using onderacloud::Statement;

// Key order and the record fallback both go in through WriteOptions. The tests below can therefore
// write one value twice, in insertion order and sorted, through the same encoder.
std::string write_with_encoder(const json::Value& value, bool sort_keys) {
  return json::write(value, json::WriteOptions{sort_keys, ComplexEncoder::encode_default});
}

TEST(TokenTextForms, NewRecords) {
  // ExpiredTime is text here and starts as "", while InnerToken below holds a number there and
  // starts at 0. The adjacent raw strings join into one expected line.
  EXPECT_EQ(SecurityToken2().str(),
            R"({"AccessKeyID": "", "SecretAccessKey": "", "SessionToken": "", )"
            R"("ExpiredTime": "", "CurrentTime": ""})");
  EXPECT_EQ(InnerToken().str(),
            R"({"LTAccessKeyId": "", "AccessKeyId": "", "SignedSecretAccessKey": "", )"
            R"("ExpiredTime": 0, "PolicyString": "", "Signature": ""})");
}

TEST(TokenTextForms, FilledRecordsEscapeBeyondAscii) {
  SecurityToken2 sts;
  sts.access_key_id = "caf\xc3\xa9";
  // The quote and the backslash gain a backslash each; the slash between them is written as it is.
  sts.secret_access_key = "s\"/\\";
  sts.expired_time = "1970-01-02T08:00:00+08:00";
  EXPECT_EQ(sts.str(), R"({"AccessKeyID": "caf\u00e9", "SecretAccessKey": "s\"/\\", )"
                       R"("SessionToken": "", "ExpiredTime": "1970-01-02T08:00:00+08:00", )"
                       R"("CurrentTime": ""})");
  InnerToken inner;
  inner.expired_time = 1700000000;
  // The policy is itself JSON but is stored as text, so its quotes come out escaped and it does
  // not turn into a nested object.
  inner.policy_string = "{\"Statement\":[]}";
  EXPECT_EQ(inner.str(), R"({"LTAccessKeyId": "", "AccessKeyId": "", "SignedSecretAccessKey": "", )"
                         R"("ExpiredTime": 1700000000, "PolicyString": "{\"Statement\":[]}", )"
                         R"("Signature": ""})");
}

TEST(ComplexEncoder, StatementInOrderAndSorted) {
  const json::Value deny = as_json(Statement::new_deny_statement({"a"}, {"b"}));
  EXPECT_EQ(write_with_encoder(deny, false), R"({"Effect": "Deny", "Action": ["a"], "Resource": ["b"]})");
  EXPECT_EQ(write_with_encoder(deny, true), R"({"Action": ["a"], "Effect": "Deny", "Resource": ["b"]})");

  Statement with_condition = Statement::new_allow_statement({"x", "y"}, {"r"});
  const std::string plain = write_with_encoder(as_json(with_condition), false);
  // Setting the condition must leave the output unchanged: the text is compared with the one
  // written before the field was set.
  with_condition.condition = "anything";
  EXPECT_EQ(write_with_encoder(as_json(with_condition), false), plain);
  EXPECT_EQ(plain, R"({"Effect": "Allow", "Action": ["x", "y"], "Resource": ["r"]})");
  // A default Statement still writes all three members, with "" and empty lists; nothing is left
  // out for being empty.
  EXPECT_EQ(write_with_encoder(as_json(Statement()), false), R"({"Effect": "", "Action": [], "Resource": []})");
}

TEST(ComplexEncoder, InnerTokenInOrderAndSorted) {
  InnerToken inner;
  inner.lt_access_key_id = "lt";
  inner.access_key_id = "id";
  inner.signed_secret_access_key = "ss";
  inner.expired_time = 42;
  inner.policy_string = "p";
  inner.signature = "sig";
  EXPECT_EQ(write_with_encoder(as_json(inner), false),
            R"({"LTAccessKeyId": "lt", "AccessKeyId": "id", "SignedSecretAccessKey": "ss", )"
            R"("ExpiredTime": 42, "PolicyString": "p", "Signature": "sig"})");
  // Sorting compares the names character by character: "Signature" comes before
  // "SignedSecretAccessKey" because they first differ at the fifth letter, a against e.
  EXPECT_EQ(write_with_encoder(as_json(inner), true),
            R"({"AccessKeyId": "id", "ExpiredTime": 42, "LTAccessKeyId": "lt", )"
            R"("PolicyString": "p", "Signature": "sig", "SignedSecretAccessKey": "ss"})");
}

TEST(ComplexEncoder, PolicyWritesEachElement) {
  EXPECT_EQ(write_with_encoder(as_json(Policy({})), true), R"({"Statement": []})");

  // The elements are a Statement record, a plain object and a text. The sorted form below shows
  // that sorting reaches inside both the record and the plain object, where z and a change places.
  const Policy mixed({as_json(Statement::new_allow_statement({"act"}, {"res"})),
                      json::Object{{"z", 1}, {"a", "t"}}, "text"});
  EXPECT_EQ(write_with_encoder(as_json(mixed), false),
            R"({"Statement": [{"Effect": "Allow", "Action": ["act"], "Resource": ["res"]}, )"
            R"({"z": 1, "a": "t"}, "text"]})");
  EXPECT_EQ(write_with_encoder(as_json(mixed), true),
            R"({"Statement": [{"Action": ["act"], "Effect": "Allow", "Resource": ["res"]}, )"
            R"({"a": "t", "z": 1}, "text"]})");
}

// A record derived from one of the three kinds is written as that kind.
struct NamedStatement : Statement {
  // The changed name must not change how the record is written, so the encoder cannot depend on
  // this text to recognise a Statement.
  std::string type_name() const override { return "NamedStatement"; }
};

TEST(ComplexEncoder, DerivedRecordCountsAsItsBase) {
  NamedStatement named;
  named.effect = "Allow";
  EXPECT_EQ(write_with_encoder(as_json(named), false), R"({"Effect": "Allow", "Action": [], "Resource": []})");
}

TEST(ComplexEncoder, OtherRecordsFailWithTheWritersTypeError) {
  const json::Value token = as_json(SecurityToken2());
  // The same unsupported record is tried at the top, inside a Policy and inside a plain array, so
  // the failure must also come through from nested values.
  for (const json::Value& value : {token, as_json(Policy({token})), json::Value(json::Array{token})}) {
    try {
      write_with_encoder(value, true);
      // FAIL leaves the test at once, so the remaining positions are not tried after a record was
      // written.
      FAIL() << "a SecurityToken2 was written";
    } catch (const platform::TypeError& e) {
      EXPECT_NE(std::string(e.what()).find("SecurityToken2"), std::string::npos) << e.what();
    }
  }
}

}  // namespace
