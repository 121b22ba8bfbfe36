#pragma once
// HTTP sessions. A session sends one request at a time and keeps its connections open for
// the next one. `HttpSession` is the seam tests replace with a fake; `open_http_session`
// gives the platform's real one.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/error.h"
#include "platform/ordered_map.h"

namespace platform {

// A body read from an open file block by block while it is sent: `size` bytes from the
// start of the file. The caller keeps the descriptor open until `send` returns.
struct FileBody {
  int fd = -1;
  std::uint64_t size = 0;
};

// No body at all (GET), bytes the caller keeps alive until `send` returns, or a file.
using HttpBody = std::variant<std::monostate, std::string_view, FileBody>;

// Connect time-out, then the longest wait for data from the server; both in seconds.
struct Timeouts {
  double connect_seconds;
  double read_seconds;
};

// Bounds on one whole exchange, redirects included, beside the time-outs: the longest it
// may take from the start of `send`, and the most answer body it may read. Past either the
// transfer stops, nothing partial is returned, and `send` throws HttpError "Timeout" or
// "ResponseTooLarge".
struct Limits {
  std::optional<double> total_seconds;
  std::optional<std::uint64_t> max_body_bytes;
};

struct HttpRequest {
  std::string method;  // "GET", "POST" or "PUT"
  std::string url;     // http or https only
  OrderedMap<std::string> headers;  // sent in this order, exactly as given
  HttpBody body;
  std::optional<Timeouts> timeouts;  // none: the exchange may take as long as it takes
  Limits limits = {};                // none: no bound beyond the time-outs
  bool client_headers = false;  // add the client's own User-Agent and Accept-Encoding where `headers` lacks them, and decode an encoded answer
};

struct HttpResponse {
  long status = 0;           // of the final response, redirects followed
  std::string body;          // bytes as received
  std::string content_type;  // of the final response, "" when it declared none

  // The body as text: in the declared charset, else UTF-8; bad bytes become U+FFFD.
  std::string text() const;
  // The body as JSON text: in the declared charset; as UTF-8 for application/json
  // without one; else UTF-8/16/32 by its first bytes. Throws UnicodeError on bad bytes.
  std::string json_text() const;
};

// A failure of the transport: kind "ConnectionError", "ConnectTimeout", "ReadTimeout",
// "Timeout" (the total limit), "ResponseTooLarge", "TooManyRedirects", "SSLError",
// "InvalidURL" or "TransportError".
struct HttpError : Error {
  HttpError(std::string kind, const std::string& message) : Error(std::move(kind), message) {}
};

class HttpSession {
 public:
  virtual ~HttpSession() = default;
  // Sends `request`, following redirects, and returns the final response; any status is a
  // response. Throws HttpError, ValueError for a header, time-out or limit that cannot be
  // used, OsError when a file body cannot be read.
  virtual HttpResponse send(const HttpRequest& request) = 0;
};

// A new session of the platform's HTTP client.
std::unique_ptr<HttpSession> open_http_session();

// `url` fit for an error message: no user information, query or fragment, which may
// carry credentials.
std::string redacted_url(std::string_view url);

}  // namespace platform
