/*
 * Calls the named APIs of a service over HTTP. The methods get, post and json look the name up in
 * the API table, have prepare_request merge the fixed entries with the call's own, and pass the
 * result to send_signed, which signs it, sends it and throws on any status but 200. By contrast
 * get_sign_url sends nothing and returns a signed query, and the put methods send unsigned uploads
 * whose status comes back in the result. Construction may replace the keys in the Credentials,
 * which are shared through the ServiceInfo and read again for each signing.
 */
#include "onderacloud/base/Service.h"

#include <optional>
#include <utility>

#include "onderacloud/VERSION.h"
#include "onderacloud/auth/SignerV4.h"
#include "platform/charset.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/secret_json.h"
#include "platform/secret_text.h"
#include "platform/url_encoding.h"

namespace onderacloud::base {

using JsonArray = platform::json::Array;
using JsonObject = platform::json::Object;
using JsonValue = platform::json::Value;
using platform::with_context;

namespace {

// The head of the User-Agent value, before "/" and the version.
constexpr const char* kLibraryIdentifier = "onderacloud-cpp";

// A credentials file holds two keys; the cap keeps a wrong file from being read without end.
constexpr std::uint64_t kMaxCredentialsFileBytes = 64 * 1024;

JsonValue joined(const std::string& key, const JsonArray& items) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!items[i].is_string())
      throw platform::TypeError("item " + std::to_string(i) + " of the array under '" + key +
                                "' must be text, not " + items[i].type_name());
    // The comma goes before every item but the first, so ["a", "b"] gives "a,b" and an empty array
    // gives an empty text.
    if (i > 0) text += ',';
    text += items[i].as_string();
  }
  return text;
}

// `record`, refused when it is null, before anything is opened.
template <class Record>
std::shared_ptr<Record> present(std::shared_ptr<Record> record, const char* what) {
  if (!record) throw platform::ValueError("a Service needs " + std::string(what) + ", not null");
  return record;
}

// The value of a variable that holds a key, in a buffer that is wiped when dropped. The
// process environment itself belongs to whoever started the process and is left as it is.
std::optional<platform::SecretText> secret_variable(const char* name) {
  std::optional<std::string> value = platform::environment::get(name);
  if (!value) return std::nullopt;
  platform::SecretText secret(*value);
  // The wipe has to come after the copy above, which reads this same buffer.
  platform::wipe_text(*value);
  return secret;
}

}  // namespace

// Within the initializers these names mean the parameters, so the test on session looks at the
// argument, and a null one opens a new session. Calling init last lets it rely on a service_info
// that is known not to be null.
Service::Service(std::shared_ptr<ServiceInfo> service_info, std::shared_ptr<ApiTable> api_info,
                 std::unique_ptr<platform::HttpSession> session)
    : service_info(present(std::move(service_info), "a ServiceInfo")),
      api_info(present(std::move(api_info), "an API table")),
      session(session ? std::move(session) : platform::open_http_session()) {
  init();
}

// Tested on each use and not just at construction, because the ServiceInfo is shared and any
// holder can reset its public credentials pointer later.
Credentials& Service::held_credentials() const {
  if (!service_info->credentials) throw platform::ValueError("the service has no credentials");
  return *service_info->credentials;
}

// Looks for keys in the environment first and then in the credentials file; if neither has them,
// the keys the caller supplied stay in place.
void Service::init() {
  // Checked before any source is read, so a ServiceInfo without credentials fails its
  // construction whatever the environment holds.
  Credentials& credentials = held_credentials();
  const std::optional<platform::SecretText> access_key = secret_variable("ONDERA_ACCESSKEY");
  const std::optional<platform::SecretText> secret_key = secret_variable("ONDERA_SECRETKEY");
  // Both variables must be set. With only one of them, neither is used and the search goes on to
  // the file.
  if (access_key && secret_key) {
    credentials.set_ak(access_key->view());
    credentials.set_sk(secret_key->view());
    return;
  }
  const std::optional<std::string> home = platform::environment::get("HOME");
  // A missing HOME or a missing file is no error, since the caller may have supplied the keys
  // already.
  if (!home) return;
  const std::string path = platform::files::home_file(*home, "/.ondera/config");
  if (!platform::files::is_regular_file(path)) return;
  with_context("reading credentials file " + path, [&] {
    const platform::SecretText text = platform::charset::from_default_text_encoding(
        platform::files::read_bounded(path, kMaxCredentialsFileBytes));
    const platform::json::SecretDocument document(text.view(), "the credentials file");
    // This reference points into `document`, which must stay alive until both keys have been
    // copied out below.
    const JsonValue& content = document.value();
    if (!content.is_object())
      throw platform::TypeError("the credentials file holds " + content.type_name() +
                                ", not an object with the members \"ak\" and \"sk\"");
    // Unlike the two variables, the members are taken one by one: a file with only "ak" replaces
    // that key and leaves the other as it was.
    if (const JsonValue* ak = content.as_object().find("ak")) credentials.set_ak(*ak);
    if (const JsonValue* sk = content.as_object().find("sk")) credentials.set_sk(*sk);
  });
}

void Service::set_ak(JsonValue ak) { held_credentials().set_ak(std::move(ak)); }
void Service::set_sk(JsonValue sk) { held_credentials().set_sk(std::move(sk)); }
// Host and scheme are written to the shared ServiceInfo, so other services built on it change too;
// the total time-out and the answer limit below belong to this Service alone.
void Service::set_host(std::string host) { service_info->host = std::move(host); }
void Service::set_scheme(std::string scheme) { service_info->scheme = std::move(scheme); }
void Service::set_total_timeout(std::optional<double> total_timeout) {
  this->total_timeout = total_timeout;
}
void Service::set_max_answer_bytes(std::uint64_t max_answer_bytes) {
  this->max_answer_bytes = max_answer_bytes;
}

// The result refers into the shared table, so the entry must not be erased while a call is using
// it.
const ApiInfo& Service::find_api(const std::string& api) const {
  const auto found = api_info->find(api);
  if (found == api_info->end()) throw ServiceError("no such api");
  return found->second;
}

// Rewrites `params` in place, so the caller sees the converted values afterwards: the integer 5
// becomes the text "5". An array is joined into one text unless `doseq` is set, in which case it
// stays an array for Request::build to spread.
Request Service::prepare_request(const ApiInfo& api_info, JsonObject& params, bool doseq) {
  for (auto& [key, value] : params) {
    if (value.is_integer())
      value = value.integer_decimal();
    else if (value.is_float())
      value = platform::json::format_float(value.as_double());
    else if (value.is_array() && !doseq)
      value = joined(key, value.as_array());
  }
  const ServiceInfo& info = *service_info;
  Request request;
  request.set_shema(info.scheme);
  request.set_method(api_info.method);
  request.set_connection_timeout(info.connection_timeout);
  request.set_socket_timeout(info.socket_timeout);
  HeaderMap headers = merge(api_info.header, info.header);
  // Set after the merge, so the service's host replaces a "Host" entry from either table. The
  // signer takes the host from the headers, not from the request's host field.
  headers.set("Host", info.host);
  headers.set("User-Agent", std::string(kLibraryIdentifier) + "/" + VERSION);
  request.set_headers(std::move(headers));
  request.set_query(merge(api_info.query, params));
  request.set_host(info.host);
  request.set_path(api_info.path);
  return request;
}

platform::HttpResponse Service::send_signed(const std::string& verb, Request& request, bool doseq) {
  // Signing must come before the URL is built, because it may turn an empty path into "/". The
  // body must be final by now, since its hash is part of what is signed.
  auth::SignerV4::sign(request, held_credentials());
  const std::string url = request.build(doseq);
  return with_context("sending " + verb + " " + url, [&] {
    platform::HttpBody body;
    // The body is only a view of request.body, so the request has to outlive the send.
    if (verb != "GET") body = std::string_view(request.body);
    // The time-outs are read afresh, from the service's settings rather than the request.
    const platform::Timeouts timeouts{service_info->connection_timeout,
                                      service_info->socket_timeout};
    const platform::Limits limits{total_timeout, max_answer_bytes};
    platform::HttpResponse response =
        session->send({verb, url, request.headers, body, timeouts, limits});
    // The answer's text becomes the error message. Other success codes, such as 204, count as
    // failures too.
    if (response.status != 200) throw ServiceError(response.text());
    return response;
  });
}

std::string Service::get(const std::string& api, JsonObject& params, bool doseq) {
  const ApiInfo& api_entry = find_api(api);
  return with_context("calling API " + api, [&] {
    // The same `doseq` must reach both steps. For k = ["a", "b"], false gives the single value
    // "a,b", and true gives the two pairs k=a and k=b.
    Request request = prepare_request(api_entry, params, doseq);
    return send_signed("GET", request, doseq).text();
  });
}

std::string Service::post(const std::string& api, JsonObject& params, const JsonObject& form) {
  const ApiInfo& api_entry = find_api(api);
  return with_context("calling API " + api, [&] {
    Request request = prepare_request(api_entry, params);
    // Set before signing, because this header is signed and the signer would otherwise fill in its
    // own default, which names a charset.
    request.headers.set("Content-Type", "application/x-www-form-urlencoded");
    request.form = merge(api_entry.form, form);
    // The form's arrays were not joined beforehand, so true is passed here to write one pair per
    // element.
    request.body = platform::url::form_encode(request.form, true);
    return send_signed("POST", request, false).text();
  });
}

std::string Service::json(const std::string& api, JsonObject& params, const std::string& body) {
  const ApiInfo& api_entry = find_api(api);
  return with_context("calling API " + api, [&] {
    Request request = prepare_request(api_entry, params);
    request.headers.set("Content-Type", "application/json");
    // The body is sent as given, without a check that it is JSON.
    request.body = body;
    platform::HttpResponse response = send_signed("POST", request, false);
    return with_context("reading the JSON answer", [&] {
      // Each form dies once the next is made, so a large answer is held about twice, not
      // four times. (Assigning an empty string would keep the old buffer.)
      JsonValue content;
      {
        // The response taken out by exchange is a temporary that dies at the end of this
        // statement, before parsing starts.
        const std::string text = std::exchange(response, {}).json_text();
        content = platform::json::parse(text);
      }
      // The caller gets the parsed value written anew, so spacing may differ from the answer
      // received.
      return platform::json::write(content);
    });
  });
}

// Leaves `params` untouched and does not convert its values as prepare_request does. Only the
// query is returned, so the caller has to put scheme, host and path in front of it.
std::string Service::get_sign_url(const std::string& api, const JsonObject& params) {
  const ApiInfo& api_entry = find_api(api);
  Request request;
  request.set_shema(service_info->scheme);
  request.set_method(api_entry.method);
  request.set_path(api_entry.path);
  request.set_query(merge(api_entry.query, params));
  return auth::SignerV4::sign_url(request, held_credentials());
}

UploadResult Service::put(const std::string& url, const std::string& file_path,
                          const HeaderMap& headers) {
  return with_context("uploading " + file_path + " to " + platform::redacted_url(url), [&] {
    // Only the descriptor is passed on, so `file` must stay in scope until the upload returns.
    const platform::files::InputFile file(file_path);
    return upload(url, platform::FileBody{file.fd(), file.regular_size()}, headers);
  });
}

UploadResult Service::put_data(const std::string& url, std::string_view data,
                               const HeaderMap& headers) {
  return with_context("uploading to " + platform::redacted_url(url),
                      [&] { return upload(url, data, headers); });
}

UploadResult Service::upload(const std::string& url, platform::HttpBody body,
                             const HeaderMap& headers) {
  // Uploads are unsigned and take no time-out: the URL and headers go out as given, with
  // the client's own transport headers for names they lack.
  platform::HttpRequest request{"PUT", url,          headers,
                                body,  std::nullopt, {std::nullopt, max_answer_bytes}};
  request.client_headers = true;
  const platform::HttpResponse response = session->send(request);
  // A status other than 200 does not throw here, unlike in send_signed: the caller has to test the
  // first member, and the answer's text is there either way.
  return {response.status == 200, response.text()};
}

}  // namespace onderacloud::base
