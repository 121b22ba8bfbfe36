#pragma once
// The client of one service: loads the long-term credentials when constructed, then
// prepares, signs and sends its API calls over one reusable HTTP session, makes signed
// URLs and sends unsigned uploads.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "onderacloud/ApiInfo.h"
#include "onderacloud/Policy.h"
#include "onderacloud/ServiceInfo.h"
#include "onderacloud/base/Request.h"
#include "platform/error.h"
#include "platform/http_session.h"
#include "platform/json.h"
#include "platform/ordered_map.h"

namespace onderacloud::base {

// The library's own failure: "no such api", or the body text of a call whose status is
// not 200.
struct ServiceError : platform::Error {
  explicit ServiceError(const std::string& message) : platform::Error("ServiceError", message) {}
};

// What an upload gives: success exactly when the status is 200, and the response text.
using UploadResult = std::pair<bool, std::string>;

class Service {
 public:
  // Keeps both records shared with the caller, opens `session` (the platform's own unless one
  // is given) and runs init(). Errors of init() are errors of the construction. A null
  // ServiceInfo or API table, or a ServiceInfo without credentials, is a ValueError.
  Service(std::shared_ptr<ServiceInfo> service_info, std::shared_ptr<ApiTable> api_info,
          std::unique_ptr<platform::HttpSession> session = nullptr);

  // Loads the keys: the pair ONDERA_ACCESSKEY/ONDERA_SECRETKEY when both are set, else the
  // members "ak" and "sk" of $HOME/.ondera/config when that is a regular file.
  void init();

  void set_ak(platform::json::Value ak);
  void set_sk(platform::json::Value sk);
  void set_host(std::string host);
  void set_scheme(std::string scheme);
  void set_total_timeout(std::optional<double> total_timeout);
  void set_max_answer_bytes(std::uint64_t max_answer_bytes);

  // The signed query of the API's request with `params` merged in; nothing is sent.
  std::string get_sign_url(const std::string& api, const platform::json::Object& params);
  // The signed calls return the response text (json: its JSON content written again) and
  // rewrite numbers and lists in `params` in place (see prepare_request).
  std::string get(const std::string& api, platform::json::Object& params, bool doseq = false);
  std::string post(const std::string& api, platform::json::Object& params,
                   const platform::json::Object& form);
  std::string json(const std::string& api, platform::json::Object& params, const std::string& body);

  // Unsigned PUT of a file (streamed) or of bytes, to `url` with exactly `headers`.
  UploadResult put(const std::string& url, const std::string& file_path, const HeaderMap& headers);
  UploadResult put_data(const std::string& url, std::string_view data, const HeaderMap& headers);

  // The request of one call: numbers in `params` become text and, unless `doseq`, lists
  // become their elements joined by ","; headers, query, host and path from the records.
  Request prepare_request(const ApiInfo& api_info, platform::json::Object& params,
                          bool doseq = false);

  // A new map: `param1`'s entries, then `param2`'s; a clash takes `param2`'s value in
  // `param1`'s position.
  template <class V>
  static platform::OrderedMap<V> merge(const platform::OrderedMap<V>& param1,
                                       const platform::OrderedMap<V>& param2) {
    platform::OrderedMap<V> merged = param1;
    for (const auto& [key, value] : param2) merged.set(key, value);
    return merged;
  }

  // A temporary token from the long-term keys: fresh key id and secret, a lifetime of
  // `expire` seconds (at least 60), and `policy` (null: none) signed into the session token.
  SecurityToken2 sign_sts2(const platform::json::Value& policy, std::int64_t expire) const;
  // `t` (seconds since the epoch) as RFC 3339 local time with the offset in force then;
  // ValueError outside the years 1 to 9999.
  static std::string to_rfc3339(std::int64_t t);

  // Fronts of temporary key ids (four capitals) and of session tokens (three and a digit).
  static constexpr std::string_view TEMPORARY_KEY_ID_PREFIX = "TKEY";
  static constexpr std::string_view SESSION_TOKEN_PREFIX = "STK1";

  std::shared_ptr<ServiceInfo> service_info;
  std::shared_ptr<ApiTable> api_info;
  std::unique_ptr<platform::HttpSession> session;
  // The longest one signed call may take, redirects included, in seconds; none by default.
  std::optional<double> total_timeout;
  // The most answer body a signed call or an upload reads; past it the call fails.
  std::uint64_t max_answer_bytes = 64 * 1024 * 1024;

 private:
  // The credentials of `service_info`; ValueError "the service has no credentials" when it
  // holds none, on every road that reads or changes them.
  Credentials& held_credentials() const;
  const ApiInfo& find_api(const std::string& api) const;
  // Signs `request`, sends it with `verb`, the service's time-outs and both limits, and
  // returns the response of status 200; any other status is a ServiceError with the body text.
  platform::HttpResponse send_signed(const std::string& verb, Request& request, bool doseq);
  UploadResult upload(const std::string& url, platform::HttpBody body, const HeaderMap& headers);
};

}  // namespace onderacloud::base
