#pragma once
// HTTP sessions. A session sends one request at a time and keeps its connections open for
// the next one. `HttpSession` is the seam tests replace with a fake; `CurlSession` is the
// real one over one libcurl easy handle.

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

struct HttpRequest {
  std::string method;  // "GET", "POST" or "PUT"
  std::string url;     // http or https only
  OrderedMap<std::string> headers;  // sent in this order, exactly as given
  HttpBody body;
  std::optional<Timeouts> timeouts;  // none: the exchange may take as long as it takes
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
// "TooManyRedirects", "SSLError", "InvalidURL" or "TransportError".
struct HttpError : Error {
  HttpError(std::string kind, const std::string& message) : Error(std::move(kind), message) {}
};

class HttpSession {
 public:
  virtual ~HttpSession() = default;
  // Sends `request`, following redirects, and returns the final response; any status is a
  // response. Throws HttpError, ValueError for a header that cannot be sent, OsError when
  // a file body cannot be read.
  virtual HttpResponse send(const HttpRequest& request) = 0;
};

class CurlSession : public HttpSession {
 public:
  CurlSession();
  ~CurlSession() override;
  CurlSession(const CurlSession&) = delete;
  CurlSession& operator=(const CurlSession&) = delete;

  HttpResponse send(const HttpRequest& request) override;

 private:
  void* handle_;  // CURL*, kept out of this header
};

// `url` fit for an error message: no user information, query or fragment, which may
// carry credentials.
std::string redacted_url(std::string_view url);

}  // namespace platform
