// The libcurl session against servers on loopback.

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/curl_session.h"
#include "support/error_kind.h"
#include "support/hostile_http_server.h"
#include "support/loopback_server.h"
#include "support/ports.h"
#include "support/raw_http_server.h"
#include "support/temp_dir.h"

namespace {

using platform::CurlSession;
using platform::HttpRequest;
using platform::HttpResponse;
using test_support::HostileHttpServer;
using test_support::LoopbackServer;
using test_support::ReceivedRequest;
using test_support::ScriptedReply;

using test_support::error_kind;

// The lines of a raw request head, after the request line.
std::vector<std::string> header_lines(const std::string& head) {
  // The loop steps from one CRLF to the next and takes what lies between. For "GET /
  // HTTP/1.1\r\nA: 1\r\nB: 2" start is 14 and end is 20, so substr(16, 4) gives "A: 1". A head
  // without CRLF gives no lines.
  std::vector<std::string> lines;
  std::size_t start = head.find("\r\n");
  while (start != std::string::npos) {
    const std::size_t end = head.find("\r\n", start + 2);
    // With no further CRLF, npos as the count takes the rest of the head, and start = npos then
    // ends the loop.
    lines.push_back(head.substr(start + 2, end == std::string::npos ? end : end - start - 2));
    start = end;
  }
  return lines;
}

// The head is compared as raw bytes because a parsing server could hide a changed order, a doubled
// header or a lost empty one.
TEST(HttpSessionWire, HeadersGoOutInTheirOrderAndNothingIsAddedToThem) {
  test_support::RawHttpServer server;
  CurlSession session;
  // The members are given in the order method, URL, headers, body, time-outs; the total and size
  // limits follow as a sixth where a test sets them.
  HttpRequest request{
      "POST", "http://" + server.host() + "/?Action=A", {}, std::string_view("{}"), {}};
  request.headers.set("Content-Type", "application/json");
  request.headers.set("Host", server.host());
  request.headers.set("User-Agent", "agent/1");
  request.headers.set("X-Date", "20260101T000000Z");
  // libcurl reads a list entry "Name:" with nothing after it as an order to leave the header out,
  // so an empty value has to be handed over in the form "Name;" to reach the wire.
  request.headers.set("X-Empty", "");
  request.headers.set("Authorization", "HMAC-SHA256 Credential=x");
  session.send(request);

  const auto exchanges = server.exchanges();
  ASSERT_EQ(exchanges.size(), 1u);
  EXPECT_EQ(exchanges[0].head.substr(0, exchanges[0].head.find("\r\n")),
            "POST /?Action=A HTTP/1.1");
  EXPECT_EQ(exchanges[0].body, "{}");
  std::vector<std::string> given;
  std::size_t content_types = 0;
  for (const std::string& line : header_lines(exchanges[0].head)) {
    const std::string name = line.substr(0, line.find(':'));
    // Headers the request did not set, such as Content-Length, stay out of the comparison of the
    // order. Content-Type is also counted on its own, without regard to case, so that a second one
    // under another spelling shows.
    if (request.headers.contains(name)) given.push_back(line);
    if (strcasecmp(name.c_str(), "Content-Type") == 0) ++content_types;
    EXPECT_NE(strcasecmp(name.c_str(), "Expect"), 0) << "no request waits for 100-continue";
  }
  // libcurl writes Host first of all; the others keep the order they were given in.
  const std::vector<std::string> expected = {"Host: " + server.host(),
                                             "Content-Type: application/json",
                                             "User-Agent: agent/1",
                                             "X-Date: 20260101T000000Z",
                                             "X-Empty:",
                                             "Authorization: HMAC-SHA256 Credential=x"};
  EXPECT_EQ(given, expected);
  EXPECT_EQ(content_types, 1u);
}

// For a POST with a body libcurl adds "application/x-www-form-urlencoded" by itself unless told
// not to. The length is checked as well, to show that the three bytes of "a=1" were still
// announced.
TEST(HttpSessionWire, PostWithoutContentTypeGetsNoneAdded) {
  test_support::RawHttpServer server;
  CurlSession session;
  session.send({"POST", "http://" + server.host() + "/", {}, std::string_view("a=1"), {}});
  const auto exchanges = server.exchanges();
  ASSERT_EQ(exchanges.size(), 1u);
  EXPECT_EQ(exchanges[0].head.find("Content-Type"), std::string::npos) << exchanges[0].head;
  EXPECT_NE(exchanges[0].head.find("Content-Length: 3"), std::string::npos);
}

TEST(HttpSessionWire, OneSessionReusesItsConnection) {
  test_support::RawHttpServer server;
  {
    // The inner block destroys the session, and with it the connection it keeps open, before the
    // server's counts are read.
    CurlSession session;
    for (int i = 0; i < 5; ++i)
      EXPECT_EQ(
          session.send({"POST", "http://" + server.host() + "/", {}, std::string_view("{}"), {}})
              .status,
          200);
  }
  EXPECT_EQ(server.connections(), 1u);
  EXPECT_EQ(server.exchanges().size(), 5u);
}

TEST(HttpSessionWire, SeparateSessionsOpenSeparateConnections) {
  test_support::RawHttpServer server;
  for (int i = 0; i < 2; ++i) {
    // Built anew in each round: open connections belong to the session, so the second one finds
    // none to reuse.
    CurlSession session;
    session.send({"GET", "http://" + server.host() + "/", {}, {}, {}});
  }
  EXPECT_EQ(server.connections(), 2u);
}

TEST(HttpSessionWire, HeaderThatWouldSplitTheRequestIsRefusedBeforeSending) {
  test_support::RawHttpServer server;
  CurlSession session;
  // A line break in a value would begin a header of its own, and a bare LF is refused like CRLF.
  // The other rows have names that are not header tokens: one with a space, one with a colon and
  // an empty one.
  for (const auto& [name, value] :
       std::vector<std::pair<std::string, std::string>>{{"X-A", "1\r\nX-Injected: 2"},
                                                        {"X-A", "1\nX"},
                                                        {"Bad Name", "1"},
                                                        {"X:A", "1"},
                                                        {"", "1"}}) {
    HttpRequest request{"GET", "http://" + server.host() + "/", {}, {}, {}};
    request.headers.set(name, value);
    EXPECT_EQ(error_kind([&] { session.send(request); }), "ValueError") << name;
  }
  // Zero connections, not just zero requests, shows that the headers are checked before the
  // session connects.
  EXPECT_EQ(server.connections(), 0u);
}

struct StatusCase {
  int status;
  std::string body;
};

class HttpSessionStatus : public testing::TestWithParam<StatusCase> {};

// An HTTP error status is not thrown: a 500 comes back as a response with its body, and the caller
// has to look at the status. Empty bodies are in the table because they must come back as empty
// text, not as a failure.
TEST_P(HttpSessionStatus, EveryStatusIsAResponseWithItsBody) {
  LoopbackServer server;
  // A scripted reply holds the status, body, content type, further headers and the delay before
  // the answer, in that order.
  server.reply({GetParam().status, GetParam().body, "text/plain", {}, {}});
  CurlSession session;
  const HttpResponse response = session.send({"GET", server.url("/x"), {}, {}, {}});
  EXPECT_EQ(response.status, GetParam().status);
  EXPECT_EQ(response.body, GetParam().body);
}

INSTANTIATE_TEST_SUITE_P(Statuses, HttpSessionStatus,
                         testing::Values(StatusCase{200, "ok"}, StatusCase{200, ""},
                                         StatusCase{201, "created"}, StatusCase{204, ""},
                                         StatusCase{500, "broken"}, StatusCase{500, ""}));

// /start redirects with `status` to /final, which answers with what it received.
void serve_redirect(LoopbackServer& server, int status) {
  // status is captured by value because the handler runs after this function has returned, when a
  // reference to the parameter would dangle.
  server.handle([status](const ReceivedRequest& request) {
    if (request.target == "/start")
      return ScriptedReply{status, "", "", {{"Location", "/final"}}, {}};
    // Echoing method and body makes both effects of a redirect visible in one string: "GET " with
    // nothing after the space means that the method changed and the body was dropped.
    return ScriptedReply{200, request.method + " " + request.body, "text/plain", {}, {}};
  });
}

TEST(HttpSessionRedirect, Found302TurnsAPostIntoAGet) {
  LoopbackServer server;
  serve_redirect(server, 302);
  CurlSession session;
  const HttpResponse response = session.send({"POST",
                                              server.url("/start"),
                                              {{"Content-Type", "text/plain"}},
                                              std::string_view("payload"),
                                              {}});
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "GET ");
}

// Unlike 302, status 307 does not allow the method to change, so the same body must go out twice.
TEST(HttpSessionRedirect, Temporary307KeepsThePostAndItsBody) {
  LoopbackServer server;
  serve_redirect(server, 307);
  CurlSession session;
  const HttpResponse response = session.send({"POST",
                                              server.url("/start"),
                                              {{"Content-Type", "text/plain"}},
                                              std::string_view("payload"),
                                              {}});
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "POST payload");
}

TEST(HttpSessionRedirect, Temporary307ResendsAStreamedFileFromItsStart) {
  LoopbackServer server;
  serve_redirect(server, 307);
  test_support::TempDir dir;
  // "file bytes" is 10 bytes long, the length given to FileBody below. The first request reads the
  // descriptor to its end, so without going back to the start the second would find nothing left
  // to send.
  const int fd = ::open(dir.write("body", "file bytes").c_str(), O_RDONLY);
  CurlSession session;
  const HttpResponse response =
      session.send({"PUT", server.url("/start"), {}, platform::FileBody{fd, 10}, {}});
  ::close(fd);
  EXPECT_EQ(response.body, "PUT file bytes");
}

// The two servers are different origins on loopback, so the redirect leaves the one the credential
// was meant for. The caller set Authorization as an ordinary header, and it must still not travel
// on.
TEST(HttpSessionRedirect, CredentialsStayWithTheFirstHost) {
  LoopbackServer elsewhere;
  LoopbackServer first;
  first.reply({307, "", "", {{"Location", elsewhere.url("/landed")}}, {}});
  CurlSession session;
  session.send({"POST",
                first.url("/start"),
                {{"Host", first.host()}, {"Authorization", "HMAC-SHA256 Credential=secret"}},
                std::string_view("{}"),
                {}});
  const auto received = elsewhere.received();
  // The count and target come first: without proof that the redirect was followed, a missing
  // Authorization header would mean nothing.
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].target, "/landed");
  EXPECT_FALSE(received[0].has_header("Authorization"));
}

TEST(HttpSessionRedirect, ALoopEndsInTooManyRedirects) {
  LoopbackServer server;
  // This reply answers every target, so "/again" leads back to itself and only the session's
  // redirect limit can end the exchange.
  server.reply({302, "", "", {{"Location", "/again"}}, {}});
  CurlSession session;
  EXPECT_EQ(error_kind([&] {
              session.send({"GET", server.url("/again"), {}, {}, {}});
            }),
            "TooManyRedirects");
  EXPECT_EQ(server.received().size(), 31u);  // the first request and 30 redirects
}

TEST(HttpSessionFailure, AStalledServerEndsInAReadTimeout) {
  LoopbackServer server;
  // The answer is due after 10 s, far beyond the read time-out of 1 s set below; the first
  // time-out, 5 s, covers connecting only.
  server.reply({200, "late", "text/plain", {}, std::chrono::seconds(10)});
  CurlSession session;
  std::string report;
  try {
    session.send({"GET", server.url("/"), {}, {}, platform::Timeouts{5, 1}});
  } catch (const platform::Error& error) {
    report = error.kind() + ": " + error.what();
  }
  // The report is "Kind: message", so the text before the first colon is the kind. If nothing was
  // thrown the report is empty and both checks fail.
  EXPECT_EQ(report.substr(0, report.find(':')), "ReadTimeout") << report;
  EXPECT_NE(report.find("for 1 s"), std::string::npos) << report;
}

TEST(HttpSessionFailure, AFullListenQueueEndsInAConnectTimeout) {
  // A listener that never accepts: once its queue is full, further connection attempts
  // get no answer at all, as from a host that drops packets.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0, so bind picks a free one, and getsockname reads it back for the URL below.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  std::vector<int> fillers;
  // With a backlog of 0 a few connections are enough to fill the queue. They stay open until the
  // end of the test, since closing them early could make room for the session's attempt.
  for (int i = 0; i < 4; ++i) {
    // Non-blocking, because a blocking connect to the full queue would hang the test itself.
    const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ::connect(filler, reinterpret_cast<sockaddr*>(&address), length);
    fillers.push_back(filler);
  }
  CurlSession session;
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
  EXPECT_EQ(error_kind([&] {
              session.send({"GET", url, {}, {}, platform::Timeouts{1, 5}});
            }),
            "ConnectTimeout");
  // Whichever of the connect time-out and the total limit runs out first names the failure.
  EXPECT_EQ(error_kind([&] {
              session.send({"GET", url, {}, {}, platform::Timeouts{1, 5}, platform::Limits{3, {}}});
            }),
            "ConnectTimeout");
  // Here the total limit of 1 s ends before the connect time-out of 3 s, so the failure is a plain
  // Timeout although the session was still connecting.
  EXPECT_EQ(error_kind([&] {
              session.send({"GET", url, {}, {}, platform::Timeouts{3, 5}, platform::Limits{1, {}}});
            }),
            "Timeout");
  for (int filler : fillers) ::close(filler);
  ::close(listener);
}

// Nothing listens on the port, so loopback refuses at once and the time-outs of 2 s play no part.
TEST(HttpSessionFailure, ARefusedConnectionIsAConnectionError) {
  CurlSession session;
  const std::string url = "http://127.0.0.1:" + std::to_string(test_support::unused_port()) + "/";
  EXPECT_EQ(error_kind([&] {
              session.send({"GET", url, {}, {}, platform::Timeouts{2, 2}});
            }),
            "ConnectionError");
}

TEST(HttpSessionFailure, OnlyHttpAndHttpsAreSpoken) {
  test_support::TempDir dir;
  const std::filesystem::path target = dir.path() / "written";
  CurlSession session;
  EXPECT_EQ(error_kind([&] {
              session.send({"PUT", "file://" + target.string(), {}, std::string_view("x"), {}});
            }),
            "InvalidURL");
  EXPECT_FALSE(std::filesystem::exists(target));
}

TEST(HttpSessionFailure, NonPositiveTimeOutsAreRefused) {
  LoopbackServer server;
  CurlSession session;
  // Zero must not reach libcurl, where a connect time-out of 0 means the default of 300 s rather
  // than no waiting. Each row has one bad value beside a good one, so both members are checked.
  for (const platform::Timeouts timeouts : {platform::Timeouts{0, 1}, platform::Timeouts{1, -1}})
    EXPECT_EQ(error_kind([&] {
                session.send({"GET", server.url(), {}, {}, timeouts});
              }),
              "ValueError");
  EXPECT_TRUE(server.received().empty());
}

TEST(HttpSessionFailure, AFileThatEndsEarlyIsAnOsError) {
  LoopbackServer server;
  test_support::TempDir dir;
  // The file holds 3 bytes but 10 are announced. The server would wait for the other 7, so the
  // early end has to break off the request as a local error.
  const int fd = ::open(dir.write("short", "abc").c_str(), O_RDONLY);
  CurlSession session;
  EXPECT_EQ(error_kind([&] {
              session.send({"PUT", server.url(), {}, platform::FileBody{fd, 10}, {}});
            }),
            "OSError");
  ::close(fd);
}

TEST(HttpSessionFailure, AnUnreadableFileIsAnOsError) {
  LoopbackServer server;
  test_support::TempDir dir;
  // Opening for writing only succeeds, yet each read from the descriptor fails. Unlike a file
  // without read permission, this also fails for root.
  const int fd = ::open(dir.write("write-only", "abc").c_str(), O_WRONLY);
  CurlSession session;
  EXPECT_EQ(error_kind([&] {
              session.send({"PUT", server.url(), {}, platform::FileBody{fd, 3}, {}});
            }),
            "OSError");
  ::close(fd);
}

// 1 MiB, or 1048576 bytes. kOverSizeLimit below spells out the same number, so the two have to
// change together.
constexpr std::uint64_t kTestBodyLimit = 1024 * 1024;

// The kind must match exactly, the message_part only has to occur in the message. The body_bytes
// count is passed on to the server together with the behaviour.
struct HostileCase {
  std::string name;
  HostileHttpServer::Behaviour behaviour;
  std::uint64_t body_bytes;
  std::string kind;
  std::string message_part;
};

class HttpSessionHostile : public testing::TestWithParam<HostileCase> {};

// The read time-out (30 s) is beyond the total limit, so only the limits end these.
TEST_P(HttpSessionHostile, EndsWithinTheLimitsAndTheSessionServesOn) {
  HostileHttpServer server(GetParam().behaviour, GetParam().body_bytes);
  LoopbackServer healthy;  // outlives the session, which would hold its server thread
  CurlSession session;
  const HttpRequest request{"GET",
                            server.url(),
                            {},
                            {},
                            platform::Timeouts{5, 30},
                            platform::Limits{1.5, kTestBodyLimit}};
  // A steady clock, so that a change of the system time during the test cannot alter the measured
  // span.
  const auto started = std::chrono::steady_clock::now();
  std::string report;
  try {
    session.send(request);
  } catch (const platform::Error& error) {
    report = error.kind() + ": " + error.what();
  }
  const auto elapsed = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(report.substr(0, report.find(':')), GetParam().kind) << report;
  EXPECT_NE(report.find(GetParam().message_part), std::string::npos) << report;
  // 10 s leaves a slow machine ample room above the 1.5 s limit, yet stays below the read time-out
  // of 30 s, so an exchange ended by that one would fail here.
  EXPECT_LT(elapsed, std::chrono::seconds(10)) << "the exchange must end, not run on";
  // The same session is used again: an exchange broken off midway must leave neither a half-read
  // connection nor its limits behind for the next request. "{}" is what the loopback server
  // answers when no reply was set.
  EXPECT_EQ(session.send({"GET", healthy.url(), {}, {}, platform::Timeouts{5, 5}}).body, "{}");
}

using Behaviour = HostileHttpServer::Behaviour;
// The 1.5 s is the total limit that the test body above passes in Limits; the message has to name
// the limit that was in force.
const std::string kTimeLimitRanOut = "time limit of 1.5 s for the whole exchange ran out";
const std::string kOverSizeLimit = "exceeds the limit of 1048576 bytes (1 MiB)";
// A chunked answer declares no length, so its excess shows only by counting what arrives, while a
// Content-Length of 1048577 gives it away in the headers. Both must end in the same error.
INSTANTIATE_TEST_SUITE_P(
    Behaviours, HttpSessionHostile,
    testing::Values(
        HostileCase{"DrippingHeaders", Behaviour::DripHeaders, 0, "Timeout", kTimeLimitRanOut},
        HostileCase{"DrippingBody", Behaviour::DripBody, 0, "Timeout", kTimeLimitRanOut},
        HostileCase{"Silent", Behaviour::Silent, 0, "Timeout", kTimeLimitRanOut},
        HostileCase{"EndlessChunked", Behaviour::EndlessChunked, 0, "ResponseTooLarge",
                    kOverSizeLimit},
        HostileCase{"ChunkedOneByteOver", Behaviour::ChunkedBody, kTestBodyLimit + 1,
                    "ResponseTooLarge", kOverSizeLimit},
        HostileCase{"DeclaredOneByteOver", Behaviour::DeclaredLength, kTestBodyLimit + 1,
                    "ResponseTooLarge", kOverSizeLimit}),
    [](const auto& info) { return info.param.name; });

// The counterpart of the one-byte-over cases: the limit is inclusive, so 1048576 bytes pass and
// 1048577 do not.
TEST(HttpSessionLimits, AnAnswerOfExactlyTheLimitIsKeptWhole) {
  for (const Behaviour behaviour : {Behaviour::ChunkedBody, Behaviour::DeclaredLength}) {
    HostileHttpServer server(behaviour, kTestBodyLimit);
    CurlSession session;
    const HttpResponse response = session.send({"GET",
                                                server.url(),
                                                {},
                                                {},
                                                platform::Timeouts{5, 5},
                                                platform::Limits{5, kTestBodyLimit}});
    EXPECT_EQ(response.body, std::string(kTestBodyLimit, 'x'));
  }
}

TEST(HttpSessionLimits, UnusableTotalLimitsAreValueErrorsBeforeAnythingIsSent) {
  LoopbackServer server;
  CurlSession session;
  // NaN compares false with everything, so a check for "total <= 0" alone would let it through.
  // 2147483.648 s is 2147483648 ms, one more than a signed 32-bit number can hold, and 1e10 s is
  // far beyond that.
  for (const double total : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(), 1e10, 2147483.648}) {
    std::string report;
    try {
      session.send({"GET", server.url(), {}, {}, {}, platform::Limits{total, std::nullopt}});
    } catch (const platform::Error& error) {
      report = error.kind() + ": " + error.what();
    }
    EXPECT_EQ(report.substr(0, report.find(':')), "ValueError") << total;
    EXPECT_NE(report.find("total time-out"), std::string::npos) << report;
  }
  // One check after all the rounds is enough: a single request sent by any of them would be listed
  // here.
  EXPECT_TRUE(server.received().empty());
}

// The value of header `name` in a raw request head, compared without regard to case; every
// occurrence, so a doubled header shows.
std::vector<std::string> header_values(const std::string& head, const std::string& name) {
  std::vector<std::string> values;
  for (const std::string& line : header_lines(head)) {
    // A line without a colon, such as the blank one at the end of a head, is passed over. For
    // "User-Agent: mine/1" the colon is at 10 and the value begins at 12, after the space.
    const std::size_t colon = line.find(':');
    if (colon != std::string::npos && strcasecmp(line.substr(0, colon).c_str(), name.c_str()) == 0)
      values.push_back(line.substr(line.find_first_not_of(' ', colon + 1)));
  }
  return values;
}

// An empty user_agent list means that the header must be absent. The expected encodings are a
// matcher, not fixed text, because their list depends on how libcurl was built.
struct ClientHeadersCase {
  std::string name;
  platform::OrderedMap<std::string> headers;
  bool client_headers;
  std::vector<std::string> user_agent;
  testing::Matcher<std::vector<std::string>> accept_encoding;
};

class HttpSessionClientHeaders : public testing::TestWithParam<ClientHeadersCase> {};

TEST_P(HttpSessionClientHeaders, AreAddedOnlyWhereTheCallerGaveNone) {
  test_support::RawHttpServer server;
  CurlSession session;
  HttpRequest request{
      "PUT", "http://" + server.host() + "/", GetParam().headers, std::string_view("x"), {}};
  request.client_headers = GetParam().client_headers;
  session.send(request);
  const auto exchanges = server.exchanges();
  ASSERT_EQ(exchanges.size(), 1u);
  // Comparing the whole list also catches a default added next to the caller's own header, which a
  // search for the first match would miss.
  EXPECT_EQ(header_values(exchanges[0].head, "User-Agent"), GetParam().user_agent);
  EXPECT_THAT(header_values(exchanges[0].head, "Accept-Encoding"), GetParam().accept_encoding);
}

// Asked of the loaded library at run time, so the expected text stays right when libcurl is
// replaced without rebuilding the test.
const std::string kClientAgent = std::string("curl/") + curl_version_info(CURLVERSION_NOW)->version;
// libcurl lists every encoding it was built to decode; gzip is always among them.
const auto kClientEncodings = testing::ElementsAre(testing::HasSubstr("gzip"));
// CallersWinWhateverTheirCase fails if the session looks for given headers by exact spelling,
// since both "user-agent" and "User-Agent" would then go out. OneGiven shows that each header is
// decided separately: a caller's agent does not suppress the default encodings.
INSTANTIATE_TEST_SUITE_P(
    Cases, HttpSessionClientHeaders,
    testing::Values(ClientHeadersCase{"NoneGiven", {}, true, {kClientAgent}, kClientEncodings},
                    ClientHeadersCase{"CallersWinWhateverTheirCase",
                                      {{"user-agent", "mine/1"}, {"ACCEPT-ENCODING", "identity"}},
                                      true,
                                      {"mine/1"},
                                      testing::ElementsAre("identity")},
                    ClientHeadersCase{
                        "OneGiven", {{"User-Agent", "mine/1"}}, true, {"mine/1"}, kClientEncodings},
                    ClientHeadersCase{"NotAsked", {}, false, {}, testing::IsEmpty()}),
    [](const auto& info) { return info.param.name; });

std::string gzipped(const std::string& plain) {
  z_stream stream{};
  // 15 is the largest window, and adding 16 makes zlib write a gzip header and trailer instead of
  // its own format, to match the Content-Encoding used below.
  deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  // deflateBound gives an upper bound for the compressed size, so one deflate call with Z_FINISH
  // can write everything; the string is cut to the true size afterwards.
  std::string out(deflateBound(&stream, plain.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  stream.avail_in = static_cast<uInt>(plain.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  // total_out has to be read before deflateEnd releases the stream's state.
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

TEST(HttpSessionClientHeaders, AnEncodedAnswerIsDecodedAndItsDecodedSizeIsBounded) {
  LoopbackServer server;
  const std::string plain(2 * kTestBodyLimit, 'z');  // a few KiB once compressed
  // A type the test server would not compress by itself, so the encoding is the test's own.
  server.reply(
      {200, gzipped(plain), "application/octet-stream", {{"Content-Encoding", "gzip"}}, {}});
  CurlSession session;
  HttpRequest request{"PUT", server.url(), {}, std::string_view("x"), {}};
  request.client_headers = true;
  // The first pass leaves the limits at their defaults, to prove that the 2 MiB come back whole
  // before a smaller limit is tried.
  EXPECT_EQ(session.send(request).body, plain);

  // The compressed answer is far below 1 MiB and the decoded one is 2 MiB, so the error can only
  // come from counting decoded bytes. A limit on the bytes received would let a small answer fill
  // the memory.
  request.limits.max_body_bytes = kTestBodyLimit;
  EXPECT_EQ(error_kind([&] { session.send(request); }), "ResponseTooLarge");

  // Without client headers the session asked for no encoding, so the body must stay as it was
  // sent. Compressing the same text again gives the same bytes, since zlib's default gzip header
  // holds no current time.
  request.client_headers = false;
  request.limits = {};
  EXPECT_EQ(session.send(request).body, gzipped(plain)) << "only the client's own decoding";
}

TEST(HttpSessionUpload, PutStreamsTheFileWithItsLength) {
  LoopbackServer server;
  test_support::TempDir dir;
  // 300000 bytes are more than libcurl's default upload buffer of 64 KiB, so the file goes out in
  // several pieces.
  std::string content(300000, '\0');
  // Since 7 is odd, i * 7 runs through all 256 byte values before it repeats, so zero bytes and
  // line breaks are among the content and must arrive unchanged.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  const int fd = ::open(dir.write("big", content).c_str(), O_RDONLY);
  CurlSession session;
  EXPECT_EQ(
      session.send({"PUT", server.url("/up?a=1"), {}, platform::FileBody{fd, content.size()}, {}})
          .status,
      200);
  ::close(fd);
  const auto received = server.received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].method, "PUT");
  EXPECT_EQ(received[0].target, "/up?a=1");
  EXPECT_EQ(received[0].header("Content-Length"), std::to_string(content.size()));
  EXPECT_FALSE(received[0].has_header("Content-Type"));
  // A plain comparison inside EXPECT_TRUE keeps a failure from printing both 300000-byte strings.
  EXPECT_TRUE(received[0].body == content);
}

TEST(HttpSessionUpload, PutOfNoBytesSendsAnEmptyBody) {
  LoopbackServer server;
  CurlSession session;
  // An empty string_view is a body of no bytes, unlike the {} of the GET requests, which gives no
  // body. The server must therefore see "Content-Length: 0".
  session.send({"PUT", server.url(), {}, std::string_view(), {}});
  const auto received = server.received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].header("Content-Length"), "0");
  EXPECT_EQ(received[0].body, "");
}

TEST(HttpSessionResponse, ContentTypeOfTheFinalResponseIsKept) {
  LoopbackServer server;
  server.reply({200, "\xC4\xE3\xBA\xC3", "text/plain; charset=GBK", {}, {}});
  CurlSession session;
  const HttpResponse response = session.send({"GET", server.url(), {}, {}, {}});
  // The header value is kept as sent, with its parameter, because text() finds the charset in it:
  // as GBK, C4 E3 and BA C3 are one character each, while as UTF-8 they would be invalid.
  EXPECT_EQ(response.content_type, "text/plain; charset=GBK");
  EXPECT_EQ(response.text(), "\xE4\xBD\xA0\xE5\xA5\xBD");  // 你好
}

}  // namespace
