#pragma once
// Records of temporary credentials and their JSON forms: the access policy a caller builds
// (Policy of Statements), the token records that Service::sign_sts2 fills (SecurityToken2,
// InnerToken), and ComplexEncoder, the JSON writer's hook that turns the records into maps.
// Records travel through the writer as json::Custom values; `as_json` wraps one.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/json.h"

namespace onderacloud {

// The writer hook for Statement, InnerToken and Policy values (`default` of the writer's
// encoder, named encode_default here). Any other value fails with the writer's TypeError.
class ComplexEncoder {
 public:
  ComplexEncoder() = delete;
  static platform::json::Value encode_default(const platform::json::Value& o);
};

// An access policy. `statements` usually holds Statement records, but any value the writer
// can write (a map, a text) is written as it stands.
class Policy : public platform::json::Custom {
 public:
  explicit Policy(platform::json::Array statements) : statements(std::move(statements)) {}
  std::string type_name() const override { return "Policy"; }

  platform::json::Array statements;
};

// One rule of an access policy. `condition` is carried but never written.
class Statement : public platform::json::Custom {
 public:
  Statement() = default;
  std::string type_name() const override { return "Statement"; }

  static Statement new_allow_statement(std::vector<std::string> actions,
                                       std::vector<std::string> resources);
  static Statement new_deny_statement(std::vector<std::string> actions,
                                      std::vector<std::string> resources);

  std::string effect;
  std::vector<std::string> action;
  std::vector<std::string> resource;
  std::string condition;
};

// The temporary credential handed to the caller.
class SecurityToken2 : public platform::json::Custom {
 public:
  SecurityToken2() = default;
  std::string type_name() const override { return "SecurityToken2"; }

  // The record's text form ({"AccessKeyID": ..., ...}), in the writer's default settings.
  std::string str() const;

  std::string access_key_id;
  std::string secret_access_key;
  std::string session_token;
  std::string expired_time;  // RFC 3339 text
  std::string current_time;  // RFC 3339 text
};

// The signed record that a session token carries.
class InnerToken : public platform::json::Custom {
 public:
  InnerToken() = default;
  std::string type_name() const override { return "InnerToken"; }

  // The record's text form ({"LTAccessKeyId": ..., ...}), in the writer's default settings.
  std::string str() const;

  std::string lt_access_key_id;
  std::string access_key_id;
  std::string signed_secret_access_key;
  std::int64_t expired_time = 0;  // whole seconds since the epoch
  std::string policy_string;
  std::string signature;
};

// `record` as a JSON value that the writer hands to its hook.
template <class Record>
platform::json::Value as_json(Record record) {
  return platform::json::Value(
      std::shared_ptr<const platform::json::Custom>(std::make_shared<const Record>(std::move(record))));
}

}  // namespace onderacloud
