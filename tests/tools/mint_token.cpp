// Mints one temporary security token and prints its text form, for the outside check of
// tests/sts_check.py. Credentials come from the Service's own sources (ONDERA_ACCESSKEY and
// ONDERA_SECRETKEY, or $HOME/.ondera/config).
//
//   mint_token EXPIRE                 no policy
//   mint_token EXPIRE value JSON      the parsed JSON value is the policy
//   mint_token EXPIRE policy JSON     a Policy of the array's elements: [effect, [actions],
//                                     [resources]] becomes a Statement, others stay as read

#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "onderacloud/Policy.h"
#include "onderacloud/base/Service.h"
#include "platform/arguments.h"
#include "platform/error.h"
#include "platform/json.h"

namespace {

namespace json = platform::json;
using onderacloud::Statement;

std::vector<std::string> texts(const json::Value& list) {
  std::vector<std::string> out;
  for (const json::Value& item : list.as_array()) out.push_back(item.as_string());
  return out;
}

json::Value policy_of(const json::Value& elements) {
  json::Array statements;
  for (const json::Value& element : elements.as_array()) {
    const bool is_rule = element.is_array() && element.as_array().size() == 3;
    if (!is_rule) {
      statements.push_back(element);
      continue;
    }
    const json::Array& rule = element.as_array();
    const auto make = rule[0].as_string() == "Deny" ? Statement::new_deny_statement
                                                    : Statement::new_allow_statement;
    statements.push_back(onderacloud::as_json(make(texts(rule[1]), texts(rule[2]))));
  }
  return onderacloud::as_json(onderacloud::Policy(std::move(statements)));
}

json::Value policy_argument(const std::vector<std::string>& args) {
  if (args.size() == 1) return json::Value();
  const std::string& mode = args[1];
  const json::Value parsed = json::parse(args[2]);
  return mode == "policy" ? policy_of(parsed) : parsed;
}

}  // namespace

int main(int argc, char** argv) {
  // As the platform splits the command line: on Windows the wide one, as UTF-8.
  const std::vector<std::string> args = platform::arguments(argc, argv);
  const bool usage_ok =
      args.size() == 1 || (args.size() == 3 && (args[1] == "value" || args[1] == "policy"));
  if (!usage_ok) {
    std::fputs("usage: mint_token EXPIRE [value JSON | policy JSON]\n", stderr);
    return 2;
  }
  try {
    const std::int64_t expire = std::stoll(args[0]);
    auto credentials = std::make_shared<onderacloud::Credentials>("", "", "sts", "cn-north-1");
    auto service_info = std::make_shared<onderacloud::ServiceInfo>(
        "sts.invalid", onderacloud::HeaderMap{}, credentials, 5.0, 5.0);
    onderacloud::base::Service service(service_info, std::make_shared<onderacloud::ApiTable>());
    const onderacloud::SecurityToken2 token = service.sign_sts2(policy_argument(args), expire);
    std::puts(token.str().c_str());
    return 0;
  } catch (const std::exception& e) {
    std::fputs(platform::describe(e).c_str(), stderr);
    return 1;
  }
}
