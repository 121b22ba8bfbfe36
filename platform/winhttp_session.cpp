// The HTTP session over WinHTTP. One session handle serves every request, so WinHTTP keeps
// the connections to a host open between them. Redirects are followed here rather than by
// WinHTTP: that gives the count, refuses a downgrade to http, and keeps the credentials
// headers away from another host. Calls are synchronous; every wait is capped by what is
// left of the exchange's total time. WinHTTP may count its time-outs per read, so a server
// that drips bytes could still hold a call: an exchange under a total limit runs on a worker
// thread of its own, which the caller leaves behind when the limit runs out.

#include <io.h>
#include <windows.h>
#include <winhttp.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/ascii.h"
#include "platform/http_checks.h"
#include "platform/http_session.h"

namespace platform {
namespace {

constexpr int kMaxRedirects = 30;
constexpr std::size_t kBlockSize = 64 * 1024;
constexpr const char* kClientAgent = "WinHTTP";
constexpr const char* kClientEncodings = "gzip, deflate";
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct HandleCloser {
  void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

std::wstring widen(std::string_view text, const std::string& what) {
  if (text.empty()) return {};
  if (text.size() > INT_MAX) throw ValueError(what + " is too long");
  const int size = static_cast<int>(text.size());
  const int length =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (length <= 0) throw ValueError(what + " is not UTF-8 text");
  std::wstring wide(length, L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), length);
  return wide;
}

std::string narrow(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string text(length, '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), length, nullptr, nullptr);
  return text;
}

// WinHTTP's own text for its error codes lives in winhttp.dll, the others in the system.
std::string system_message(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM |
          FORMAT_MESSAGE_IGNORE_INSERTS,
      GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = length > 0 ? narrow({text, length}) : "";
  LocalFree(text);
  message.erase(message.find_last_not_of(" \t\r\n.") + 1);
  if (message.empty()) return "WinHTTP error " + std::to_string(code);
  return message + " (error " + std::to_string(code) + ")";
}

[[noreturn]] void throw_too_large(std::uint64_t limit) { throw answer_too_large(limit); }

// Which step of the exchange a WinHTTP call served: a time-out means something else in each.
enum class Phase { Connecting, Transferring };

// The longest one WinHTTP call may wait: the time-out of its step, capped by what is left of
// the total; 0 means no bound. `by_total` tells that the total set it.
struct Wait {
  DWORD milliseconds = 0;
  bool by_total = false;
};

class Deadline {
 public:
  explicit Deadline(const Limits& limits) {
    if (!limits.total_seconds) return;
    total_seconds_ = *limits.total_seconds;
    end_ = Clock::now() + timeout_milliseconds(total_seconds_, "total");
  }

  Wait wait(std::optional<milliseconds> step_timeout) const {
    Wait wait;
    if (step_timeout) wait.milliseconds = static_cast<DWORD>(step_timeout->count());
    if (!end_) return wait;
    const auto left = std::chrono::ceil<milliseconds>(*end_ - Clock::now()).count();
    if (left <= 0) expire();
    if (!step_timeout || left < step_timeout->count()) wait = {static_cast<DWORD>(left), true};
    return wait;
  }

  bool passed() const { return end_ && Clock::now() >= *end_; }
  const std::optional<Clock::time_point>& end() const { return end_; }

  [[noreturn]] void expire() const {
    throw total_time_ran_out(total_seconds_);
  }

 private:
  std::optional<Clock::time_point> end_;
  double total_seconds_ = 0;
};

// The time-outs of one request, checked once, and the deadline they are capped by.
struct Bounds {
  std::optional<milliseconds> connect;
  std::optional<milliseconds> read;
  std::optional<Timeouts> given;
  Deadline deadline;
};

[[noreturn]] void throw_winhttp_error(DWORD code, Phase phase, const Wait& wait,
                                      const Bounds& bounds) {
  const std::string message = system_message(code);
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT:
    case WSAETIMEDOUT:  // what wine gives for a receive time-out
      if (wait.by_total || bounds.deadline.passed()) bounds.deadline.expire();
      if (!bounds.given) break;
      if (phase == Phase::Connecting)
        throw HttpError("ConnectTimeout",
                        "connect timed out after " + format_seconds(bounds.given->connect_seconds));
      throw HttpError("ReadTimeout", "read timed out: nothing received for " +
                                         format_seconds(bounds.given->read_seconds));
    case ERROR_WINHTTP_CANNOT_CONNECT:
    case ERROR_WINHTTP_CONNECTION_ERROR:
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
    case WSAECONNRESET:  // wine passes on the socket's own errors
    case WSAECONNABORTED:
    case WSAECONNREFUSED:
      throw HttpError("ConnectionError", message);
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
      throw HttpError("SSLError", message);
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
    case ERROR_WINHTTP_INVALID_URL:
      throw HttpError("InvalidURL", message);
  }
  throw HttpError("TransportError", message);
}

// A failed WinHTTP call outside the waits: setting up a handle or an option.
[[noreturn]] void throw_setup_error(const char* doing) {
  throw HttpError("TransportError", std::string(doing) + ": " + system_message(GetLastError()));
}

// Where one request of the exchange goes.
struct Target {
  std::wstring host;
  INTERNET_PORT port = 0;
  bool secure = false;
  std::wstring object;  // path and query, sent as given
};

bool has_scheme(std::string_view url, std::string_view scheme) {
  return url.size() > scheme.size() + 3 &&
         ascii::equals_ignoring_case(url.substr(0, scheme.size()), scheme) &&
         url.substr(scheme.size(), 3) == "://";
}

Target target_of(const std::string& url) {
  if (!has_scheme(url, "http") && !has_scheme(url, "https"))
    throw HttpError("InvalidURL", "only http and https URLs can be sent: " + redacted_url(url));
  // The fragment names a place in the answer; it is never sent.
  const std::wstring wide = widen(std::string_view(url).substr(0, url.find('#')), "the URL");
  URL_COMPONENTS parts = {};
  parts.dwStructSize = sizeof(parts);
  parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts) ||
      parts.dwHostNameLength == 0)
    throw HttpError("InvalidURL", "not a valid URL: " + redacted_url(url));
  Target target;
  target.host.assign(parts.lpszHostName, parts.dwHostNameLength);
  target.port = parts.nPort;
  target.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  target.object.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
  target.object.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (target.object.empty() || target.object[0] != L'/') target.object.insert(0, L"/");
  return target;
}

bool same_origin(const Target& a, const Target& b) {
  return a.secure == b.secure && a.port == b.port &&
         CompareStringOrdinal(a.host.c_str(), -1, b.host.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// A URL reference split into the parts that reference resolution works on (RFC 3986,
// section 5); the fragment is dropped, as it is never sent.
struct Reference {
  std::optional<std::string_view> scheme, authority, query;
  std::string_view path;
};

Reference split_reference(std::string_view text) {
  Reference parts;
  text = text.substr(0, text.find('#'));
  const std::size_t colon = text.find(':');
  const bool has_scheme_part = colon != std::string_view::npos && colon > 0 &&
                               colon < text.find_first_of("/?") &&
                               std::isalpha(static_cast<unsigned char>(text[0])) &&
                               std::all_of(text.begin(), text.begin() + colon, [](unsigned char c) {
                                 return std::isalnum(c) || c == '+' || c == '-' || c == '.';
                               });
  if (has_scheme_part) {
    parts.scheme = text.substr(0, colon);
    text.remove_prefix(colon + 1);
  }
  if (text.starts_with("//")) {
    const std::size_t end = std::min(text.find_first_of("/?", 2), text.size());
    parts.authority = text.substr(2, end - 2);
    text.remove_prefix(end);
  }
  const std::size_t question = text.find('?');
  parts.path = text.substr(0, question);
  if (question != std::string_view::npos) parts.query = text.substr(question + 1);
  return parts;
}

std::string remove_dot_segments(std::string_view path) {
  std::string out;
  const auto drop_last_segment = [&out] {
    const std::size_t slash = out.rfind('/');
    out.erase(slash == std::string::npos ? 0 : slash);
  };
  while (!path.empty()) {
    if (path.starts_with("../")) {
      path.remove_prefix(3);
    } else if (path.starts_with("./") || path.starts_with("/./")) {
      path.remove_prefix(2);
    } else if (path == "/.") {
      path = "/";
    } else if (path.starts_with("/../") || path == "/..") {
      path = path.size() == 3 ? std::string_view("/") : path.substr(3);
      drop_last_segment();
    } else if (path == "." || path == "..") {
      path = {};
    } else {
      const std::size_t next = std::min(path.find('/', 1), path.size());
      out.append(path.substr(0, next));
      path.remove_prefix(next);
    }
  }
  return out;
}

// A Location header resolved against the URL that answered with it (RFC 3986, 5.2.2).
std::string resolve_location(const std::string& base_url, const std::string& location) {
  const Reference base = split_reference(base_url);
  const Reference ref = split_reference(location);
  std::string_view scheme = base.scheme.value_or("");
  std::optional<std::string_view> authority = base.authority;
  std::optional<std::string_view> query = ref.query;
  std::string path;
  if (ref.scheme || ref.authority) {
    if (ref.scheme) scheme = *ref.scheme;
    authority = ref.authority;
    path = remove_dot_segments(ref.path);
  } else if (ref.path.empty()) {
    path = base.path;
    if (!ref.query) query = base.query;
  } else if (ref.path.front() == '/') {
    path = remove_dot_segments(ref.path);
  } else {
    std::string merged = base.authority && base.path.empty()
                             ? "/"
                             : std::string(base.path.substr(0, base.path.rfind('/') + 1));
    path = remove_dot_segments(merged.append(ref.path));
  }
  std::string url = std::string(scheme) + ":";
  if (authority) url.append("//").append(*authority);
  url += path;
  if (query) url.append("?").append(*query);
  return url;
}

std::uint64_t body_size(const HttpBody& body) {
  if (const auto* bytes = std::get_if<std::string_view>(&body)) return bytes->size();
  if (const auto* file = std::get_if<FileBody>(&body)) return file->size;
  return 0;
}

// One request of the exchange; a redirect makes the next one from it.
struct Hop {
  std::string method;
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  HttpBody body;
};

bool has_header(const Hop& hop, std::string_view name) {
  return std::any_of(hop.headers.begin(), hop.headers.end(), [&](const auto& header) {
    return ascii::equals_ignoring_case(header.first, name);
  });
}

void drop_header(Hop& hop, std::string_view name) {
  std::erase_if(hop.headers, [&](const auto& header) {
    return ascii::equals_ignoring_case(header.first, name);
  });
}

// Windows bounds the whole head of the answer by its own time-out, not each wait for it: that
// one gets the read time-out too, so a head that trickles in cannot outlast it.
void set_timeouts(HINTERNET request, const Wait& connect, const Wait& read) {
  const int connect_ms = static_cast<int>(connect.milliseconds);
  const int read_ms = static_cast<int>(read.milliseconds);
  DWORD response_ms = read.milliseconds;
  if (!WinHttpSetTimeouts(request, connect_ms, connect_ms, read_ms, read_ms) ||
      !WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &response_ms,
                        sizeof(response_ms)))
    throw_setup_error("cannot set the time-outs");
}

// Sends the body block by block from its start, so a redirect that keeps it can send it again.
void write_body(HINTERNET request, const HttpBody& body, const Bounds& bounds) {
  const std::uint64_t size = body_size(body);
  const auto* file = std::get_if<FileBody>(&body);
  if (file && _lseeki64(file->fd, 0, SEEK_SET) < 0)
    throw OsError("cannot read the body to send: " + std::string(std::strerror(errno)), errno);
  std::vector<char> buffer(file ? kBlockSize : 0);
  for (std::uint64_t sent = 0; sent < size;) {
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(kBlockSize, size - sent));
    const char* block;
    std::size_t length;
    if (file) {
      const int got = _read(file->fd, buffer.data(), static_cast<unsigned>(wanted));
      if (got < 0)
        throw OsError("cannot read the body to send: " + std::string(std::strerror(errno)), errno);
      if (got == 0) throw OsError("the file to send ended before its announced size");
      block = buffer.data();
      length = static_cast<std::size_t>(got);
    } else {
      block = std::get<std::string_view>(body).data() + sent;
      length = wanted;
    }
    const Wait wait = bounds.deadline.wait(bounds.read);
    set_timeouts(request, wait, wait);
    DWORD written = 0;
    if (!WinHttpWriteData(request, block, static_cast<DWORD>(length), &written))
      throw_winhttp_error(GetLastError(), Phase::Transferring, wait, bounds);
    sent += length;
  }
}

std::optional<std::string> response_header(HINTERNET request, DWORD query) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                      WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() == ERROR_WINHTTP_HEADER_NOT_FOUND) return std::nullopt;
  std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
  size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
  if (!WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                           WINHTTP_NO_HEADER_INDEX))
    throw_setup_error("cannot read a header of the answer");
  value.resize(size / sizeof(wchar_t));
  return narrow(value);
}

long status_of(HINTERNET request) {
  DWORD status = 0;
  DWORD size = sizeof(status);
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
    throw_setup_error("cannot read the status of the answer");
  return static_cast<long>(status);
}

// Collects the answer's body, inflating gzip or deflate when asked, and refuses it as soon as
// either the bytes received or the bytes kept pass the limit.
class BodySink {
 public:
  BodySink(std::optional<std::uint64_t> limit, bool inflating) : limit_(limit) {
    if (!inflating) return;
    // 15 + 32: a zlib or a gzip stream, told apart by its header.
    if (inflateInit2(&stream_, 15 + 32) != Z_OK)
      throw HttpError("TransportError", "cannot start decoding the answer");
    inflating_ = true;
    out_.resize(kBlockSize);
  }
  ~BodySink() {
    if (inflating_) inflateEnd(&stream_);
  }
  BodySink(const BodySink&) = delete;
  BodySink& operator=(const BodySink&) = delete;

  void add(const char* data, std::size_t size) {
    received_ += size;
    check(received_);
    if (!inflating_) {
      body_.append(data, size);
      return;
    }
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    stream_.avail_in = static_cast<uInt>(size);
    while (stream_.avail_in > 0 && !ended_) {
      stream_.next_out = reinterpret_cast<Bytef*>(out_.data());
      stream_.avail_out = static_cast<uInt>(out_.size());
      const int result = inflate(&stream_, Z_NO_FLUSH);
      if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR)
        throw HttpError("TransportError",
                        "cannot decode the answer: it is not valid gzip or deflate");
      ended_ = result == Z_STREAM_END;
      const std::size_t produced = out_.size() - stream_.avail_out;
      check(body_.size() + produced);
      body_.append(out_.data(), produced);
      if (result == Z_BUF_ERROR) break;
    }
  }

  std::string finish() {
    if (inflating_ && !ended_)
      throw HttpError("TransportError",
                      "cannot decode the answer: its encoded stream is cut short");
    return std::move(body_);
  }

 private:
  void check(std::uint64_t size) const {
    if (limit_ && size > *limit_) throw_too_large(*limit_);
  }

  std::optional<std::uint64_t> limit_;
  std::string body_;
  std::uint64_t received_ = 0;
  z_stream stream_ = {};
  std::vector<char> out_;  // inflated bytes on their way into body_
  bool inflating_ = false;
  bool ended_ = false;
};

bool encoded(const std::optional<std::string>& content_encoding) {
  if (!content_encoding) return false;
  const std::string& coding = *content_encoding;
  if (ascii::equals_ignoring_case(coding, "gzip") ||
      ascii::equals_ignoring_case(coding, "x-gzip") ||
      ascii::equals_ignoring_case(coding, "deflate"))
    return true;
  if (coding.empty() || ascii::equals_ignoring_case(coding, "identity")) return false;
  throw HttpError("TransportError", "the answer's content encoding is not supported: " + coding);
}

// Hands each block of the answer's body to `take` until the body ends or `take` returns
// false.
template <class Take>
void receive_blocks(HINTERNET request, const Bounds& bounds, Take&& take) {
  std::vector<char> block(kBlockSize);
  for (;;) {
    const Wait wait = bounds.deadline.wait(bounds.read);
    set_timeouts(request, wait, wait);
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(request, &available))
      throw_winhttp_error(GetLastError(), Phase::Transferring, wait, bounds);
    if (available == 0) return;
    DWORD got = 0;
    const DWORD wanted = std::min<DWORD>(available, static_cast<DWORD>(block.size()));
    if (!WinHttpReadData(request, block.data(), wanted, &got))
      throw_winhttp_error(GetLastError(), Phase::Transferring, wait, bounds);
    if (got == 0 || !take(block.data(), got)) return;
  }
}

std::string read_body(HINTERNET request, const HttpRequest& original, const Bounds& bounds) {
  const std::optional<std::uint64_t> limit = original.limits.max_body_bytes;
  if (limit) {
    const auto length = response_header(request, WINHTTP_QUERY_CONTENT_LENGTH);
    std::uint64_t declared = 0;
    if (length &&
        std::from_chars(length->data(), length->data() + length->size(), declared).ec ==
            std::errc() &&
        declared > *limit)
      throw_too_large(*limit);
  }
  BodySink sink(limit, original.client_headers &&
                           encoded(response_header(request, WINHTTP_QUERY_CONTENT_ENCODING)));
  receive_blocks(request, bounds, [&](const char* data, std::size_t size) {
    sink.add(data, size);
    return true;
  });
  return sink.finish();
}

// Reads past a redirect's short body, so that its connection can serve the next request; a
// longer one is left unread and WinHTTP closes that connection.
void skip_redirect_body(HINTERNET request, const Bounds& bounds) {
  std::size_t skipped = 0;
  receive_blocks(request, bounds, [&](const char*, std::size_t size) {
    skipped += size;
    return skipped < kBlockSize;
  });
}

// The request that follows a redirect with `status` to `location`, or none when the answer
// is final.
std::optional<Hop> next_hop(const Hop& hop, long status, const std::optional<std::string>& location,
                            const Target& from) {
  if (!location ||
      (status != 301 && status != 302 && status != 303 && status != 307 && status != 308))
    return std::nullopt;
  Hop next = hop;
  next.url = resolve_location(hop.url, *location);
  if (!has_scheme(next.url, "http") && !has_scheme(next.url, "https"))
    throw HttpError("InvalidURL",
                    "refused a redirect to another scheme: " + redacted_url(next.url));
  const Target to = target_of(next.url);
  if (from.secure && !to.secure)
    throw HttpError("InvalidURL",
                    "refused a redirect from https to http: " + redacted_url(next.url));
  // As browsers do: 303 asks for a GET, and 301/302 turn a POST into one.
  if ((status == 303 && hop.method != "GET") ||
      ((status == 301 || status == 302) && hop.method == "POST")) {
    next.method = "GET";
    next.body = std::monostate();
  }
  if (!same_origin(from, to)) {
    // Credentials and the caller's Host belong to the first server, not to this one.
    for (const char* name : {"Authorization", "Cookie", "Host"}) drop_header(next, name);
  }
  return next;
}

class WinHttpSession : public HttpSession {
 public:
  WinHttpSession() {
    // No agent: a User-Agent goes out only when the caller or client_headers asks for one.
    HINTERNET session = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                    WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    if (!session)  // before Windows 8.1: the proxy of the WinHTTP settings
      session = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                            WINHTTP_NO_PROXY_BYPASS, 0);
    if (!session) throw_setup_error("cannot open an HTTP session");
    session_.reset(session, HandleCloser{});
  }

  HttpResponse send(const HttpRequest& request) override {
    check_headers(request.headers);
    if (request.method != "GET" && request.method != "POST" && request.method != "PUT")
      throw ValueError("unsupported HTTP method: " + request.method);
    const Deadline deadline(request.limits);
    if (!deadline.end()) return send_now(session_.get(), request, deadline);
    return send_on_worker(request, deadline);
  }

 private:
  // What a worker needs, owned by the worker and the caller together, so a caller that
  // leaves at the deadline frees nothing the worker still uses.
  struct Job {
    HttpRequest request;
    std::string body_bytes;  // the caller's bytes, copied
    int file_descriptor = -1;  // the caller's file, duplicated
    std::shared_ptr<void> session;
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    std::optional<HttpResponse> response;
    std::exception_ptr error;

    ~Job() {
      if (file_descriptor >= 0) _close(file_descriptor);
    }
  };

  HttpResponse send_on_worker(const HttpRequest& request, const Deadline& deadline) {
    auto job = std::make_shared<Job>();
    job->request = request;
    job->session = session_;
    if (const auto* bytes = std::get_if<std::string_view>(&request.body)) {
      job->body_bytes.assign(*bytes);
      job->request.body = std::string_view(job->body_bytes);
    } else if (const auto* file = std::get_if<FileBody>(&request.body)) {
      job->file_descriptor = _dup(file->fd);
      if (job->file_descriptor < 0)
        throw OsError("cannot read the body to send: " + std::string(std::strerror(errno)), errno);
      job->request.body = FileBody{job->file_descriptor, file->size};
    }
    // The worker's waits are capped by the caller's deadline, not one started anew.
    std::thread worker([job, deadline] {
      try {
        job->response = send_now(job->session.get(), job->request, deadline);
      } catch (...) {
        job->error = std::current_exception();
      }
      const std::lock_guard<std::mutex> guard(job->lock);
      job->done = true;
      job->finished.notify_one();
    });
    std::unique_lock<std::mutex> guard(job->lock);
    if (!job->finished.wait_until(guard, *deadline.end(), [&] { return job->done; })) {
      guard.unlock();
      worker.detach();  // ends when WinHTTP gives up; it holds what it uses
      deadline.expire();
    }
    guard.unlock();
    worker.join();
    if (job->error) std::rethrow_exception(job->error);
    return std::move(*job->response);
  }

  static HttpResponse send_now(HINTERNET session, const HttpRequest& request,
                               const Deadline& deadline) {
    Bounds bounds{std::nullopt, std::nullopt, request.timeouts, deadline};
    if (request.timeouts) {
      bounds.connect = timeout_milliseconds(request.timeouts->connect_seconds, "connect");
      bounds.read = timeout_milliseconds(request.timeouts->read_seconds, "read");
    }

    Hop hop{request.method, request.url, {}, request.body};
    for (const auto& [name, value] : request.headers) hop.headers.emplace_back(name, value);
    if (request.client_headers) {
      if (!has_header(hop, "User-Agent")) hop.headers.emplace_back("User-Agent", kClientAgent);
      if (!has_header(hop, "Accept-Encoding"))
        hop.headers.emplace_back("Accept-Encoding", kClientEncodings);
    }

    for (int redirects = 0;; ++redirects) {
      const Target target = target_of(hop.url);
      Handle connection(WinHttpConnect(session, target.host.c_str(), target.port, 0));
      if (!connection) throw_setup_error("cannot open a connection handle");
      Handle handle = open_request(connection.get(), hop, target);
      exchange(handle.get(), hop, bounds);
      const long status = status_of(handle.get());
      std::optional<Hop> next =
          next_hop(hop, status, response_header(handle.get(), WINHTTP_QUERY_LOCATION), target);
      if (!next) {
        HttpResponse response;
        response.status = status;
        response.content_type =
            response_header(handle.get(), WINHTTP_QUERY_CONTENT_TYPE).value_or("");
        response.body = read_body(handle.get(), request, bounds);
        return response;
      }
      if (redirects == kMaxRedirects)
        throw HttpError("TooManyRedirects",
                        "stopped after " + std::to_string(kMaxRedirects) + " redirects");
      skip_redirect_body(handle.get(), bounds);
      hop = std::move(*next);
    }
  }

 private:
  static Handle open_request(HINTERNET connection, const Hop& hop, const Target& target) {
    const std::wstring method = widen(hop.method, "the method");
    // The path and query go out exactly as given: they may be what a signature covers.
    const DWORD flags = WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY |
                        (target.secure ? WINHTTP_FLAG_SECURE : 0);
    Handle request(WinHttpOpenRequest(connection, method.c_str(), target.object.c_str(), nullptr,
                                      WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
    if (!request) throw_setup_error("cannot open a request handle");
    // Redirects are followed by send(); cookies are kept by nobody, as on the other platforms.
    DWORD disabled = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES;
    if (!WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &disabled,
                          sizeof(disabled)))
      throw_setup_error("cannot turn off WinHTTP's own redirects");
    for (const auto& [name, value] : hop.headers) {
      const std::wstring line = widen(name + ": " + value, "header " + name);
      if (!WinHttpAddRequestHeaders(request.get(), line.c_str(), static_cast<DWORD>(line.size()),
                                    WINHTTP_ADDREQ_FLAG_ADD))
        throw_setup_error(("cannot add header " + name).c_str());
    }
    return request;
  }

  // Sends the request of `hop` and waits for the head of the answer.
  static void exchange(HINTERNET request, const Hop& hop, const Bounds& bounds) {
    const std::uint64_t size = body_size(hop.body);
    DWORD total_length = static_cast<DWORD>(size);
    if (size > MAXDWORD) {  // WinHTTP's own length is 32-bit: announce a larger one ourselves
      const std::wstring line = L"Content-Length: " + std::to_wstring(size);
      if (!WinHttpAddRequestHeaders(request, line.c_str(), static_cast<DWORD>(line.size()),
                                    WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE))
        throw_setup_error("cannot add the Content-Length header");
      total_length = WINHTTP_IGNORE_REQUEST_TOTAL_LENGTH;
    }
    const Wait connect = bounds.deadline.wait(bounds.connect);
    const Wait read = bounds.deadline.wait(bounds.read);
    set_timeouts(request, connect, read);
    if (!WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0,
                            total_length, 0))
      throw_winhttp_error(GetLastError(), Phase::Connecting, connect, bounds);
    write_body(request, hop.body, bounds);
    const Wait answer = bounds.deadline.wait(bounds.read);
    set_timeouts(request, answer, answer);
    if (!WinHttpReceiveResponse(request, nullptr))
      throw_winhttp_error(GetLastError(), Phase::Transferring, answer, bounds);
  }

  std::shared_ptr<void> session_;
};

}  // namespace

std::unique_ptr<HttpSession> open_http_session() { return std::make_unique<WinHttpSession>(); }

}  // namespace platform
