#include "platform/curl_session.h"

#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <optional>
#include <string_view>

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
  CURL* handle = nullptr;
  HttpBody body;
  std::uint64_t upload_size = 0;
  std::uint64_t upload_offset = 0;
  bool connected = false;  // a connection was made or reused: later waits are reads
  // The read time-out: the longest stretch, once connected, in which no byte moves.
  std::optional<std::chrono::milliseconds> read_timeout;
  double read_seconds = 0;
  std::chrono::steady_clock::time_point last_progress;
  curl_off_t last_received = 0;
  curl_off_t last_sent = 0;
  std::optional<std::uint64_t> max_body_bytes;
  bool reserved = false;
  std::string response_body;
  // An exception must never unwind through libcurl's C frames: a callback keeps what it
  // threw here, stops the transfer, and send raises it again once libcurl has returned.
  std::exception_ptr failure;
};

// Runs a callback's `work`; on an exception keeps it in `exchange` and gives `abort_value`,
// which tells libcurl to stop the transfer.
template <class Result, class Work>
Result guarded(Exchange& exchange, Result abort_value, Work&& work) noexcept {
  try {
    return work();
  } catch (...) {
    exchange.failure = std::current_exception();
    return abort_value;
  }
}

std::uint64_t body_size(const HttpBody& body) {
  if (const auto* bytes = std::get_if<std::string_view>(&body)) return bytes->size();
  if (const auto* file = std::get_if<FileBody>(&body)) return file->size;
  return 0;
}

// Appends answer bytes within the size limit. The buffer is sized once from a declared
// length the limit allows, else grows by doubling but never beyond the limit.
void receive(Exchange& exchange, std::string_view data) {
  std::string& body = exchange.response_body;
  const std::optional<std::uint64_t>& limit = exchange.max_body_bytes;
  if (limit && data.size() > *limit - body.size()) throw answer_too_large(*limit);
  if (!exchange.reserved && limit) {
    exchange.reserved = true;
    curl_off_t declared = -1;
    curl_easy_getinfo(exchange.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared);
    if (declared > 0 && static_cast<std::uint64_t>(declared) <= *limit)
      body.reserve(static_cast<std::size_t>(declared));
  }
  const std::size_t needed = body.size() + data.size();
  if (needed > body.capacity()) {
    std::uint64_t grown = std::max<std::uint64_t>(needed, 2 * std::uint64_t{body.capacity()});
    if (limit) grown = std::min(grown, *limit);
    body.reserve(static_cast<std::size_t>(grown));
  }
  body.append(data);
}

size_t on_response_data(char* data, size_t size, size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  return guarded(exchange, size_t{CURL_WRITEFUNC_ERROR}, [&] {
    receive(exchange, std::string_view(data, size * count));
    return size * count;
  });
}

size_t read_upload(Exchange& exchange, char* buffer, size_t capacity) {
  const std::uint64_t wanted =
      std::min<std::uint64_t>(capacity, exchange.upload_size - exchange.upload_offset);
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
    const int error = errno;
    throw OsError("cannot read the body to send: " + std::string(std::strerror(error)), error);
  }
  if (got == 0) throw OsError("the file to send ended before its announced size");
  exchange.upload_offset += static_cast<std::uint64_t>(got);
  return static_cast<size_t>(got);
}

size_t on_upload_read(char* buffer, size_t size, size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  return guarded(exchange, size_t{CURL_READFUNC_ABORT},
                 [&] { return read_upload(exchange, buffer, size * count); });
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
  return guarded(exchange, 1, [&] {
    if (!exchange.connected || !exchange.read_timeout) return 0;
    const auto now = std::chrono::steady_clock::now();
    if (received != exchange.last_received || sent != exchange.last_sent) {
      exchange.last_received = received;
      exchange.last_sent = sent;
      exchange.last_progress = now;
      return 0;
    }
    if (now - exchange.last_progress < *exchange.read_timeout) return 0;
    throw HttpError("ReadTimeout", "read timed out: nothing received for " +
                                       format_seconds(exchange.read_seconds));
  });
}

// The connect time-out and the total limit both end in CURLE_OPERATION_TIMEDOUT; it was the
// total limit when the exchange (`elapsed`) lasted that long. libcurl's clock runs a little
// apart from ours, hence the tolerance.
constexpr std::chrono::milliseconds kClockTolerance{50};

[[noreturn]] void throw_transport_error(CURLcode code, const char* detail,
                                        const HttpRequest& request,
                                        std::chrono::steady_clock::duration elapsed) {
  const std::optional<double>& total = request.limits.total_seconds;
  if (code == CURLE_OPERATION_TIMEDOUT && total &&
      elapsed + kClockTolerance >= timeout_milliseconds(*total, "total"))
    throw total_time_ran_out(*total);
  if (code == CURLE_FILESIZE_EXCEEDED) throw answer_too_large(*request.limits.max_body_bytes);
  const std::string message = detail[0] != '\0' ? detail : curl_easy_strerror(code);
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:  // otherwise only the connect phase has a libcurl time-out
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

bool has_header(const HttpRequest& request, std::string_view name) {
  return std::any_of(request.headers.begin(), request.headers.end(), [&](const auto& entry) {
    return ascii::equals_ignoring_case(entry.first, name);
  });
}

// The client's own User-Agent where the caller gave none, and every encoding libcurl can
// decode: libcurl then decodes the answer, and leaves out its Accept-Encoding where the
// caller wrote one.
void add_client_headers(CURL* handle, const HttpRequest& request) {
  if (!has_header(request, "User-Agent")) {
    const std::string agent = std::string("curl/") + curl_version_info(CURLVERSION_NOW)->version;
    set(handle, CURLOPT_USERAGENT, agent.c_str());  // libcurl keeps its own copy
  }
  set(handle, CURLOPT_ACCEPT_ENCODING, "");
}

// The total limit is libcurl's own time-out of the whole transfer; the size limit is kept
// by the write callback, and a declared length above it is refused before any body is
// read. A decoded answer is measured after decoding, so only the callback bounds it.
void set_limits(CURL* handle, const HttpRequest& request, Exchange& exchange) {
  const Limits& limits = request.limits;
  if (limits.total_seconds)
    set(handle, CURLOPT_TIMEOUT_MS,
        static_cast<long>(timeout_milliseconds(*limits.total_seconds, "total").count()));
  exchange.max_body_bytes = limits.max_body_bytes;
  // libcurl reads a maximum of 0 as none; the callback refuses every byte then.
  const bool declared_length_checkable =
      limits.max_body_bytes && *limits.max_body_bytes > 0 && *limits.max_body_bytes <= INT64_MAX;
  if (declared_length_checkable && !request.client_headers)
    set(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(*limits.max_body_bytes));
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
  exchange.handle = handle;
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
        static_cast<long>(
            timeout_milliseconds(request.timeouts->connect_seconds, "connect").count()));
    // libcurl has no per-read time-out of its own; the progress callback watches for a
    // stretch without data (its low-speed limit would average over several seconds).
    exchange.read_timeout = timeout_milliseconds(request.timeouts->read_seconds, "read");
    exchange.read_seconds = request.timeouts->read_seconds;
    set(handle, CURLOPT_NOPROGRESS, 0L);
    set(handle, CURLOPT_XFERINFOFUNCTION, on_progress);
    set(handle, CURLOPT_XFERINFODATA, &exchange);
  }
  set_limits(handle, request, exchange);
  if (request.client_headers) add_client_headers(handle, request);

  // Handed over last, after every step that may throw: the header list and the error
  // buffer die with this call, so libcurl must never be left holding them.
  char error_detail[CURL_ERROR_SIZE] = {};
  set(handle, CURLOPT_ERRORBUFFER, error_detail);
  set(handle, CURLOPT_HTTPHEADER, headers.get());
  const auto started = std::chrono::steady_clock::now();
  const CURLcode result = curl_easy_perform(handle);
  const auto elapsed = std::chrono::steady_clock::now() - started;
  // The header list and the error buffer die with this call; libcurl must not keep them.
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);
  if (exchange.failure) std::rethrow_exception(exchange.failure);
  if (result != CURLE_OK) throw_transport_error(result, error_detail, request, elapsed);

  HttpResponse response;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response.status);
  const char* content_type = nullptr;
  curl_easy_getinfo(handle, CURLINFO_CONTENT_TYPE, &content_type);
  if (content_type) response.content_type = content_type;
  response.body = std::move(exchange.response_body);
  return response;
}

}  // namespace platform
