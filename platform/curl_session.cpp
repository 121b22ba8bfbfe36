#include "platform/curl_session.h"

#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>

#include "platform/ascii.h"
#include "platform/http_checks.h"

namespace platform {
namespace {

void init_curl_once() {
  static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (result != CURLE_OK) throw HttpError("TransportError", curl_easy_strerror(result));
}

class HeaderList {
 public:
  HeaderList() = default;
  ~HeaderList() { curl_slist_free_all(list_); }
  HeaderList(const HeaderList&) = delete;
  HeaderList& operator=(const HeaderList&) = delete;

  void add(const std::string& line) {
    curl_slist* grown = curl_slist_append(list_, line.c_str());
    if (!grown) throw std::bad_alloc();
    list_ = grown;
  }
  curl_slist* get() const { return list_; }

 private:
  curl_slist* list_ = nullptr;
};

// Everything one exchange needs inside libcurl's callbacks.
struct Exchange {
  HttpBody body;
  std::uint64_t upload_size = 0;
  std::uint64_t upload_offset = 0;
  int read_errno = 0;
  bool file_shrank = false;
  bool connected = false;  // a connection was made or reused: later waits are reads
  // The read time-out: the longest stretch, once connected, in which no byte moves.
  std::optional<std::chrono::milliseconds> read_timeout;
  std::chrono::steady_clock::time_point last_progress;
  curl_off_t last_received = 0;
  curl_off_t last_sent = 0;
  bool read_timed_out = false;
  std::string response_body;
};

std::uint64_t body_size(const HttpBody& body) {
  if (const auto* bytes = std::get_if<std::string_view>(&body)) return bytes->size();
  if (const auto* file = std::get_if<FileBody>(&body)) return file->size;
  return 0;
}

size_t on_response_data(char* data, size_t size, size_t count, void* user) {
  static_cast<Exchange*>(user)->response_body.append(data, size * count);
  return size * count;
}

size_t on_upload_read(char* buffer, size_t size, size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  const std::uint64_t wanted =
      std::min<std::uint64_t>(size * count, exchange.upload_size - exchange.upload_offset);
  if (wanted == 0) return 0;
  if (const auto* bytes = std::get_if<std::string_view>(&exchange.body)) {
    std::memcpy(buffer, bytes->data() + exchange.upload_offset, wanted);
    exchange.upload_offset += wanted;
    return wanted;
  }
  const FileBody& file = std::get<FileBody>(exchange.body);
  ssize_t got;
  do {
    got = ::pread(file.fd, buffer, wanted, static_cast<off_t>(exchange.upload_offset));
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    exchange.read_errno = errno;
    return CURL_READFUNC_ABORT;
  }
  if (got == 0) {  // the file ended before the length we announced
    exchange.file_shrank = true;
    return CURL_READFUNC_ABORT;
  }
  exchange.upload_offset += static_cast<std::uint64_t>(got);
  return static_cast<size_t>(got);
}

// A redirect that keeps the method (307, 308) sends the body again from its start.
int on_upload_seek(void* user, curl_off_t offset, int origin) {
  auto& exchange = *static_cast<Exchange*>(user);
  if (origin != SEEK_SET) return CURL_SEEKFUNC_CANTSEEK;
  if (offset < 0 || static_cast<std::uint64_t>(offset) > exchange.upload_size)
    return CURL_SEEKFUNC_FAIL;
  exchange.upload_offset = static_cast<std::uint64_t>(offset);
  return CURL_SEEKFUNC_OK;
}

int on_connected(void* user, char*, char*, int, int) {
  auto& exchange = *static_cast<Exchange*>(user);
  exchange.connected = true;
  exchange.last_progress = std::chrono::steady_clock::now();
  return CURL_PREREQFUNC_OK;
}

// libcurl calls this at least once a second, also while no data arrives.
int on_progress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
  auto& exchange = *static_cast<Exchange*>(user);
  if (!exchange.connected || !exchange.read_timeout) return 0;
  const auto now = std::chrono::steady_clock::now();
  if (received != exchange.last_received || sent != exchange.last_sent) {
    exchange.last_received = received;
    exchange.last_sent = sent;
    exchange.last_progress = now;
    return 0;
  }
  if (now - exchange.last_progress < *exchange.read_timeout) return 0;
  exchange.read_timed_out = true;
  return 1;  // aborts the transfer
}

[[noreturn]] void throw_transport_error(CURLcode code, const char* detail, const Exchange& exchange,
                                        const HttpRequest& request) {
  if (exchange.read_errno != 0)
    throw OsError("cannot read the body to send: " + std::string(std::strerror(exchange.read_errno)));
  if (exchange.file_shrank) throw OsError("the file to send ended before its announced size");
  if (exchange.read_timed_out)
    throw HttpError("ReadTimeout", "read timed out: nothing received for " +
                                       format_seconds(request.timeouts->read_seconds));
  const std::string message = detail[0] != '\0' ? detail : curl_easy_strerror(code);
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:  // only the connect phase has a libcurl time-out
      throw HttpError("ConnectTimeout", "connect timed out (" + message + ")");
    case CURLE_TOO_MANY_REDIRECTS:
      throw HttpError("TooManyRedirects", message);
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      throw HttpError("InvalidURL", message);
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_WEIRD_SERVER_REPLY:
      throw HttpError("ConnectionError", message);
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
      throw HttpError("SSLError", message);
    default:
      throw HttpError("TransportError", message);
  }
}

void check(CURLcode code) {
  if (code != CURLE_OK) throw HttpError("TransportError", curl_easy_strerror(code));
}

template <class T>
void set(CURL* handle, CURLoption option, T value) {
  check(curl_easy_setopt(handle, option, value));
}

// libcurl pulls the body from `exchange` as it sends, and rewinds it for a redirect.
void read_body_through_callbacks(CURL* handle, Exchange& exchange) {
  set(handle, CURLOPT_READFUNCTION, on_upload_read);
  set(handle, CURLOPT_READDATA, &exchange);
  set(handle, CURLOPT_SEEKFUNCTION, on_upload_seek);
  set(handle, CURLOPT_SEEKDATA, &exchange);
}

void build_header_list(const HttpRequest& request, HeaderList& list) {
  check_headers(request.headers);
  bool has_content_type = false;
  for (const auto& [name, value] : request.headers) {
    // "Name:" alone would tell libcurl to drop the header; "Name;" sends it empty.
    list.add(value.empty() ? name + ";" : name + ": " + value);
    has_content_type = has_content_type || ascii::equals_ignoring_case(name, "Content-Type");
  }
  // libcurl would add a Content-Type of its own to a POST; only what was given goes out.
  if (request.method == "POST" && !has_content_type) list.add("Content-Type:");
  // No request waits for a "100 Continue" that many servers never send.
  list.add("Expect:");
}

}  // namespace

std::unique_ptr<HttpSession> open_http_session() { return std::make_unique<CurlSession>(); }

CurlSession::CurlSession() {
  init_curl_once();
  handle_ = curl_easy_init();
  if (!handle_) throw HttpError("TransportError", "cannot create an HTTP session");
}

CurlSession::~CurlSession() { curl_easy_cleanup(handle_); }

HttpResponse CurlSession::send(const HttpRequest& request) {
  CURL* handle = handle_;
  // A reset keeps the open connections, so the next request can reuse them.
  curl_easy_reset(handle);

  Exchange exchange;
  exchange.body = request.body;
  exchange.upload_size = body_size(request.body);

  HeaderList headers;
  build_header_list(request, headers);

  set(handle, CURLOPT_NOSIGNAL, 1L);
  set(handle, CURLOPT_URL, request.url.c_str());
  set(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  set(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  set(handle, CURLOPT_FOLLOWLOCATION, 1L);
  set(handle, CURLOPT_MAXREDIRS, 30L);
  set(handle, CURLOPT_WRITEFUNCTION, on_response_data);
  set(handle, CURLOPT_WRITEDATA, &exchange);
  set(handle, CURLOPT_PREREQFUNCTION, on_connected);
  set(handle, CURLOPT_PREREQDATA, &exchange);

  const auto* bytes = std::get_if<std::string_view>(&request.body);
  const bool streamed = std::holds_alternative<FileBody>(request.body);
  if (request.method == "GET") {
    set(handle, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "POST") {
    // Plain POST (no custom verb), so 301/302/303 turn it into a GET as browsers do.
    set(handle, CURLOPT_POST, 1L);
    set(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(exchange.upload_size));
    if (streamed) {
      read_body_through_callbacks(handle, exchange);
    } else {
      set(handle, CURLOPT_POSTFIELDS, bytes && !bytes->empty() ? bytes->data() : "");
    }
  } else if (request.method == "PUT") {
    set(handle, CURLOPT_UPLOAD, 1L);
    set(handle, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(exchange.upload_size));
    read_body_through_callbacks(handle, exchange);
  } else {
    throw ValueError("unsupported HTTP method: " + request.method);
  }

  if (request.timeouts) {
    set(handle, CURLOPT_CONNECTTIMEOUT_MS,
        static_cast<long>(timeout_milliseconds(request.timeouts->connect_seconds, "connect").count()));
    // libcurl has no per-read time-out of its own; the progress callback watches for a
    // stretch without data (its low-speed limit would average over several seconds).
    exchange.read_timeout =
        timeout_milliseconds(request.timeouts->read_seconds, "read");
    set(handle, CURLOPT_NOPROGRESS, 0L);
    set(handle, CURLOPT_XFERINFOFUNCTION, on_progress);
    set(handle, CURLOPT_XFERINFODATA, &exchange);
  }

  // Handed over last, after every step that may throw: the header list and the error
  // buffer die with this call, so libcurl must never be left holding them.
  char error_detail[CURL_ERROR_SIZE] = {};
  set(handle, CURLOPT_ERRORBUFFER, error_detail);
  set(handle, CURLOPT_HTTPHEADER, headers.get());
  const CURLcode result = curl_easy_perform(handle);
  // The header list and the error buffer die with this call; libcurl must not keep them.
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);
  if (result != CURLE_OK) throw_transport_error(result, error_detail, exchange, request);

  HttpResponse response;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response.status);
  const char* content_type = nullptr;
  curl_easy_getinfo(handle, CURLINFO_CONTENT_TYPE, &content_type);
  if (content_type) response.content_type = content_type;
  response.body = std::move(exchange.response_body);
  return response;
}


}  // namespace platform
