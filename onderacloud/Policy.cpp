/*
 * Turns the policy and credential records into JSON. The hook encode_default opens up one record
 * at a time: a Policy gives an object around its statements as held, so the Statement records
 * inside it are left for the writer to bring back to the hook. The two str methods skip the hook
 * and write plain objects at once, which works because their members are only texts and one
 * integer.
 */
#include "onderacloud/Policy.h"

namespace onderacloud {

namespace json = platform::json;

namespace {

// Each text becomes one JSON value in the same order; an empty list gives an empty array, so the
// member is still written.
json::Array text_list(const std::vector<std::string>& texts) {
  return json::Array(texts.begin(), texts.end());
}

Statement make_statement(std::string effect, std::vector<std::string> actions,
                         std::vector<std::string> resources) {
  Statement statement;
  statement.effect = std::move(effect);
  statement.action = std::move(actions);
  statement.resource = std::move(resources);
  return statement;
}

// The token's members, in the order both its text form and the writer hook give them.
json::Object members(const InnerToken& token) {
  // ExpiredTime goes out as a JSON number here, while SecurityToken2 holds its own as text.
  return json::Object{{"LTAccessKeyId", token.lt_access_key_id},
                      {"AccessKeyId", token.access_key_id},
                      {"SignedSecretAccessKey", token.signed_secret_access_key},
                      {"ExpiredTime", token.expired_time},
                      {"PolicyString", token.policy_string},
                      {"Signature", token.signature}};
}

}  // namespace

json::Value ComplexEncoder::encode_default(const json::Value& o) {
  if (o.is_custom()) {
    // Derived classes count as their base kind, tested in this order.
    const json::Custom& record = o.as_custom();
    // The pointer form of dynamic_cast gives null on a mismatch instead of throwing, so a record
    // of another kind falls through to the next test.
    if (const auto* statement = dynamic_cast<const Statement*>(&record)) {
      return json::Object{{"Effect", statement->effect},
                          {"Action", text_list(statement->action)},
                          {"Resource", text_list(statement->resource)}};
    }
    if (const auto* token = dynamic_cast<const InnerToken*>(&record)) return members(*token);
    if (const auto* policy = dynamic_cast<const Policy*>(&record)) {
      return json::Object{{"Statement", policy->statements}};
    }
  }
  // Values that are no records end here, and so does a SecurityToken2, which has no branch above.
  // The call must not return, since no value follows it.
  json::unwritable(o);
}

Statement Statement::new_allow_statement(std::vector<std::string> actions,
                                         std::vector<std::string> resources) {
  return make_statement("Allow", std::move(actions), std::move(resources));
}

Statement Statement::new_deny_statement(std::vector<std::string> actions,
                                        std::vector<std::string> resources) {
  return make_statement("Deny", std::move(actions), std::move(resources));
}

std::string SecurityToken2::str() const {
  return json::write(json::Object{{"AccessKeyID", access_key_id},
                                  {"SecretAccessKey", secret_access_key},
                                  {"SessionToken", session_token},
                                  {"ExpiredTime", expired_time},
                                  {"CurrentTime", current_time}});
}

std::string InnerToken::str() const { return json::write(members(*this)); }

}  // namespace onderacloud
