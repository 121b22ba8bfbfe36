#pragma once
// An HTTP session that sends nothing: it records each request (its body copied, since the
// real one is only a view) and answers with a scripted response or throws a scripted error.

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/http_session.h"

namespace test_support {

struct SentRequest {
  platform::HttpRequest request;  // its body must not be read after send returned
  std::string body;               // a copy of a byte body; "<file>" for a file body
};

class FakeHttpSession : public platform::HttpSession {
 public:
  // What the fake shares with the test after the Service has taken ownership of it.
  struct Script {
    std::function<platform::HttpResponse(const platform::HttpRequest&)> answer =
        [](const platform::HttpRequest&) { return platform::HttpResponse{200, "{}", "application/json"}; };
    std::vector<SentRequest> sent;
  };

  explicit FakeHttpSession(std::shared_ptr<Script> script) : script_(std::move(script)) {}

  platform::HttpResponse send(const platform::HttpRequest& request) override {
    std::string body;
    if (const auto* bytes = std::get_if<std::string_view>(&request.body)) body = std::string(*bytes);
    if (std::holds_alternative<platform::FileBody>(request.body)) body = "<file>";
    script_->sent.push_back({request, body});
    return script_->answer(request);
  }

 private:
  std::shared_ptr<Script> script_;
};

// A fake whose every send fails with `error`, as a broken transport would.
inline std::function<platform::HttpResponse(const platform::HttpRequest&)> failing_with(
    platform::HttpError error) {
  return [error](const platform::HttpRequest&) -> platform::HttpResponse { throw error; };
}

}  // namespace test_support
