// Signed calls, signed URLs and unsigned uploads of a Service, against a loopback server
// (what goes over the wire) and a fake session (what the transport is handed, and its
// failures).

#include "onderacloud/base/Service.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "platform/digest.h"
#include "platform/json.h"
#include "support/fake_http_session.h"
#include "support/loopback_server.h"
#include "support/ports.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

using onderacloud::ApiInfo;
using onderacloud::ApiTable;
using onderacloud::Credentials;
using onderacloud::HeaderMap;
using onderacloud::ServiceInfo;
using onderacloud::base::Service;
using platform::json::Array;
using platform::json::Object;
using platform::json::Value;
using test_support::FakeHttpSession;
using test_support::LoopbackServer;
using test_support::ReceivedRequest;
using test_support::ScriptedReply;

constexpr const char* kAccessKey = "AKLTtestaccesskey";
constexpr const char* kSecretKey = "c2RkubG6PYiqnJ7tKn41jOSsjNEvqW==";
// Spells out the target of the fixture's "translate" entry; the pairs are in the order in which
// that entry lists them.
const std::string kTranslateQuery = "/?Action=TranslateText&Version=2020-06-01";

// The error a call throws, as its report: "Kind: message" and the "while" lines.
template <class F>
std::string report_of(F&& action) {
  // An empty result means that nothing was thrown, which is why some tests just check that the
  // report is not empty.
  try {
    action();
  } catch (const std::exception& error) {
    return platform::describe(error);
  }
  return "";
}

// Without a colon find() gives npos, and the whole report is returned.
std::string kind_in(const std::string& report) { return report.substr(0, report.find(':')); }
std::string message_in(const std::string& report) {
  // Expects ": " to be present. For "ServiceError: no such api" and a line end, the colon is at
  // 12, the message starts at 14 and the line end is at 25, which leaves the 11 characters "no
  // such api".
  const std::size_t start = report.find(": ") + 2;
  return report.substr(start, report.find('\n') - start);
}

std::string hex(const std::string& bytes) { return platform::digest::to_hex(bytes); }

// The Authorization value that tools/reference_signer.py computes for what the server got.
std::string reference_authorization(const ReceivedRequest& request) {
  // Holds the request file the script reads; being a local, it stays until the output has been
  // collected.
  test_support::TempDir dir;
  Array headers;
  // Headers go over as name and value pairs in a list, which keeps their order and could hold a
  // repeated name, unlike an object.
  for (const auto& [name, value] : request.headers) headers.push_back(Array{name, value});
  const Object description{{"ak", kAccessKey},         {"sk", kSecretKey},
                           {"region", "cn-north-1"},   {"service", "translate"},
                           {"method", request.method}, {"target", request.target},
                           {"headers", headers},       {"body_hex", hex(request.body)}};
  const auto file = dir.write("request.json", platform::json::write(description));
  const std::string command =
      "python3 " TRELVO_SOURCE_DIR "/tests/support/reference_authorization.py " + file.string();
  FILE* pipe = ::popen(command.c_str(), "r");
  // This text is compared with the real Authorization header, so the reason appears in the failed
  // check.
  if (!pipe) return "cannot run python3";
  std::string output;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
  ::pclose(pipe);
  // Drops the line end after the script's answer, which would make an equal value compare as
  // different.
  if (!output.empty() && output.back() == '\n') output.pop_back();
  return output;
}

// The translation service of the bridge, with no credential source but the caller's keys.
class ServiceCalls : public testing::Test {
 protected:
  ServiceCalls() {
    table_->emplace(
        "translate",
        ApiInfo("POST", "/", Object{{"Action", "TranslateText"}, {"Version", "2020-06-01"}},
                Object{}, HeaderMap{}));
    table_->emplace("list",
                    ApiInfo("GET", "/list", Object{{"Action", "List"}}, Object{}, HeaderMap{}));
    // The form entry has one field that the post test leaves alone and one that it overrides, so
    // both outcomes of the merge can be seen.
    table_->emplace("form", ApiInfo("POST", "/form", Object{{"Action", "Form"}},
                                    Object{{"fixed", "1"}, {"shared", "api"}}, HeaderMap{}));
  }

  // Builds the Service on first use and then keeps returning the same one, which is what lets
  // several calls share a connection. The slot is shared with faked_service(), so whichever of the
  // two runs first decides the transport for the whole test.
  Service& service() {
    if (!service_) service_.emplace(info_, table_);
    return *service_;
  }
  // A Service over a fake session; `script_` sees what it is handed.
  Service& faked_service() {
    if (!service_) service_.emplace(info_, table_, std::make_unique<FakeHttpSession>(script_));
    return *service_;
  }

  // Uses a fresh parameter map on each call, because json() rewrites the map it is given.
  std::string translate(const std::string& body = R"({"TextList": ["hi"]})") {
    Object params;
    return service().json("translate", params, body);
  }

  // The count is checked with EXPECT because ASSERT cannot be used in a function that returns a
  // value. On a mismatch the test goes on, so an empty request stands in where front() would have
  // nothing to return.
  ReceivedRequest only_request() const {
    const auto received = server_.received();
    EXPECT_EQ(received.size(), 1u);
    return received.empty() ? ReceivedRequest{} : received.front();
  }

  // The order of these members matters: HOME takes its path from this folder, and info_ below
  // needs the server's host and the credentials. Each must be declared before its users.
  test_support::TempDir home_dir_;
  test_support::ScopedEnv home_{"HOME", home_dir_.path().string()};
  test_support::ScopedEnv access_key_{"ONDERA_ACCESSKEY", std::nullopt};
  test_support::ScopedEnv secret_key_{"ONDERA_SECRETKEY", std::nullopt};
  LoopbackServer server_;
  std::shared_ptr<Credentials> credentials_ =
      std::make_shared<Credentials>(kAccessKey, kSecretKey, "translate", "cn-north-1");
  std::shared_ptr<ServiceInfo> info_ = std::make_shared<ServiceInfo>(
      server_.host(), HeaderMap{{"Content-Type", "application/json"}}, credentials_, 8, 8);
  std::shared_ptr<ApiTable> table_ = std::make_shared<ApiTable>();
  std::shared_ptr<FakeHttpSession::Script> script_ = std::make_shared<FakeHttpSession::Script>();
  // Declared last, so it is destroyed first and its connection is closed before the server goes
  // away.
  std::optional<Service> service_;
};

TEST_F(ServiceCalls, TheTranslationCallGoesOutSignedAsPrepared) {
  const std::string body =
      R"({"SourceLanguage": "en", "TargetLanguage": "zh", "TextList": ["caf\u00e9"]})";
  translate(body);
  const ReceivedRequest request = only_request();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, kTranslateQuery);
  EXPECT_EQ(request.body, body);
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  EXPECT_EQ(request.header("Host"), server_.host());
  EXPECT_EQ(request.header("User-Agent"), "onderacloud-cpp/v1.0.11");
  // The header is the hex SHA-256 of the very bytes that were sent, so the body must not be
  // changed after signing.
  EXPECT_EQ(request.header("X-Content-Sha256"), hex(platform::digest::sha256(body)));
  // The value depends on the clock, so just its length is checked.
  EXPECT_EQ(request.header("X-Date").size(), 16u);
  // The reference value is computed from the request as the server received it. A header or target
  // altered between signing and sending would therefore make the two differ.
  EXPECT_EQ(request.header("Authorization"), reference_authorization(request));
}

TEST_F(ServiceCalls, TheTransportIsHandedTheHeadersInTheirOrder) {
  // The service's own map asks for text/plain. The call must replace that value, leave the entry
  // in first place, and do so in a copy, as the last check confirms.
  info_->header = HeaderMap{{"Content-Type", "text/plain"}, {"X-Custom", "1"}};
  Object params;
  faked_service().json("translate", params, "{}");
  ASSERT_EQ(script_->sent.size(), 1u);
  const platform::HttpRequest& sent = script_->sent[0].request;
  std::vector<std::string> names;
  for (const auto& [name, value] : sent.headers) names.push_back(name);
  // The service's own headers come first, then the ones the call adds, with Authorization at the
  // end.
  EXPECT_EQ(names, (std::vector<std::string>{"Content-Type", "X-Custom", "Host", "User-Agent",
                                             "X-Date", "X-Content-Sha256", "Authorization"}));
  EXPECT_EQ(sent.headers.at("Content-Type"), "application/json");
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.url, "http://" + server_.host() + kTranslateQuery);
  // An ASSERT, because the next lines read through the optional.
  ASSERT_TRUE(sent.timeouts.has_value());
  EXPECT_EQ(sent.timeouts->connect_seconds, 8);
  EXPECT_EQ(sent.timeouts->read_seconds, 8);
  EXPECT_EQ(info_->header.at("Content-Type"), "text/plain") << "the service's own map is unchanged";
}

TEST_F(ServiceCalls, ManyCallsShareOneConnection) {
  for (int i = 0; i < 4; ++i) translate();
  EXPECT_EQ(server_.received().size(), 4u);
  // Four requests over one connection need the same Service for all calls, which service()
  // provides.
  EXPECT_EQ(server_.connections(), 1u);
}

TEST_F(ServiceCalls, TheJsonAnswerIsWrittenAgainInTheWritersForm) {
  // The answer is read and written anew, not passed through: 1.10 becomes 1.1, -0 becomes 0 and
  // the character outside ASCII becomes an escape. The repeated "n" keeps its first place but
  // takes the later value, so 1e2 gives way to 7.
  server_.reply({200,
                 "{\"n\":1e2,\"f\":1.10,\"t\":\"\xC3\xA9\",\"l\":[1,-0,true,null],\"n\":7}",
                 "application/json",
                 {},
                 {}});
  EXPECT_EQ(translate(), R"({"n": 7, "f": 1.1, "t": "\u00e9", "l": [1, 0, true, null]})");
}

struct CharsetCase {
  std::string name;
  std::string content_type;
  std::string body;
};

// The fixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class ServiceCharsets : public ServiceCalls, public testing::WithParamInterface<CharsetCase> {};

TEST_P(ServiceCharsets, TheAnswerIsDecodedBeforeItIsRead) {
  server_.reply({200, GetParam().body, GetParam().content_type, {}, {}});
  EXPECT_EQ(translate(), R"({"t": "\u00e9"})");
}

using namespace std::string_literals;
// One character, U+00E9, arrives as C3 A9, as E9, as A8 A6 and as E9 00, and must be written the
// same way each time. The last case declares no charset and is recognised by its byte-order mark
// FF FE. Its text needs the s suffix, since a plain C string would end at the first zero byte.
INSTANTIATE_TEST_SUITE_P(
    Declared, ServiceCharsets,
    testing::Values(CharsetCase{"Utf8", "application/json; charset=utf-8", "{\"t\":\"\xC3\xA9\"}"},
                    CharsetCase{"Latin1", "application/json; charset=ISO-8859-1",
                                "{\"t\":\"\xE9\"}"},
                    CharsetCase{"Gbk", "text/plain; charset=GBK", "{\"t\":\"\xA8\xA6\"}"},
                    CharsetCase{"Utf16BomUndeclared", "text/plain",
                                "\xFF\xFE{\0\"\0t\0\"\0:\0\"\0\xE9\0\"\0}\0"s}),
    [](const auto& info) { return info.param.name; });

TEST_F(ServiceCalls, AnAnswerThatIsNoJsonIsTheReadersError) {
  server_.reply({200, "<html>", "text/html", {}, {}});
  // Status 200 alone is not enough for json(): a body that does not parse surfaces as the parser's
  // own error kind.
  EXPECT_EQ(kind_in(report_of([&] { translate(); })), "JSONDecodeError");
}

struct StatusCase {
  int status;
  std::string body;
  std::string content_type;
  std::string message;
};

class ServiceStatus : public ServiceCalls, public testing::WithParamInterface<StatusCase> {};

TEST_P(ServiceStatus, AnyStatusButOk200IsAnErrorWithTheBodyText) {
  // Even 201 and 204 count as errors here, and the message is the body alone, empty when the body
  // is empty.
  server_.reply({GetParam().status, GetParam().body, GetParam().content_type, {}, {}});
  const std::string report = report_of([&] { translate(); });
  EXPECT_EQ(kind_in(report), "ServiceError") << report;
  EXPECT_EQ(message_in(report), GetParam().message);
  EXPECT_NE(report.find("while sending POST http://" + server_.host() + kTranslateQuery),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("while calling API translate"), std::string::npos) << report;
  // The report quotes the URL and the API's name, but must hold neither the secret key nor the
  // signed header.
  EXPECT_EQ(report.find(kSecretKey), std::string::npos);
  EXPECT_EQ(report.find("Authorization"), std::string::npos);
}

// The 403 body is declared as GBK, so its four bytes come out as two characters in UTF-8. In the
// 502 body the byte FF is not valid UTF-8 and is replaced by U+FFFD, written EF BF BD.
INSTANTIATE_TEST_SUITE_P(
    Statuses, ServiceStatus,
    testing::Values(StatusCase{201, "created", "text/plain", "created"},
                    StatusCase{204, "", "", ""},
                    StatusCase{500, R"({"Error": "x"})", "application/json", R"({"Error": "x"})"},
                    StatusCase{500, "", "", ""},
                    StatusCase{403, "\xBE\xDC\xBE\xF8", "text/plain; charset=GBK",
                               "\xE6\x8B\x92\xE7\xBB\x9D"},
                    StatusCase{502, "bad \xFF", "text/plain", "bad \xEF\xBF\xBD"}));

TEST_F(ServiceCalls, AnUnknownApiSendsNothingAndLeavesTheParameters) {
  // A number is used on purpose: a call to a known API would turn it into the text "10". Finding
  // it still a number at the end shows that the API is looked up before the parameters are
  // touched.
  Object params{{"n", 10}};
  const std::string report = report_of([&] { faked_service().json("nope", params, "{}"); });
  EXPECT_EQ(report, "ServiceError: no such api\n");
  for (const auto& call :
       std::vector<std::function<void()>>{[&] { faked_service().get("nope", params); },
                                          [&] { faked_service().post("nope", params, Object{}); },
                                          [&] { faked_service().get_sign_url("nope", params); }})
    EXPECT_EQ(report_of(call), "ServiceError: no such api\n");
  EXPECT_TRUE(script_->sent.empty());
  EXPECT_EQ(params.at("n"), Value(10));
}

TEST_F(ServiceCalls, NumbersAndListsAreRewrittenInTheCallersMap) {
  // The map is an in-out argument: after the call it holds the texts that were sent. A whole float
  // keeps its ".0", 0.00001 becomes "1e-05", and an empty list becomes an empty text.
  Object params{{"i", 10},      {"f", 0.5},   {"g", 8.0}, {"tiny", 0.00001}, {"l", Array{"a", "b"}},
                {"e", Array{}}, {"s", "text"}};
  faked_service().json("translate", params, "{}");
  const Object expected{{"i", "10"},  {"f", "0.5"}, {"g", "8.0"}, {"tiny", "1e-05"},
                        {"l", "a,b"}, {"e", ""},    {"s", "text"}};
  EXPECT_EQ(params, expected);
  ASSERT_EQ(script_->sent.size(), 1u);
  // The & on both sides pins the complete pair. One follows because the key "e" comes after "l" in
  // the map.
  EXPECT_NE(script_->sent[0].request.url.find("&l=a%2Cb&"), std::string::npos)
      << script_->sent[0].request.url;
}

TEST_F(ServiceCalls, BadParametersEndTheCallBeforeAnythingIsSent) {
  // Positions count from zero, so the number after "a" is reported as item 1.
  Object list_of_numbers{{"l", Array{"a", 1}}};
  const std::string report =
      report_of([&] { faked_service().json("translate", list_of_numbers, "{}"); });
  EXPECT_EQ(kind_in(report), "TypeError");
  EXPECT_EQ(message_in(report), "item 1 of the array under 'l' must be text, not number");
  // Booleans are refused as well, but left in the map as they were, unlike numbers.
  Object boolean{{"b", true}};
  EXPECT_FALSE(report_of([&] { faked_service().json("translate", boolean, "{}"); }).empty());
  EXPECT_EQ(boolean.at("b"), Value(true)) << "a boolean is not rewritten";
  EXPECT_TRUE(script_->sent.empty());
}

TEST_F(ServiceCalls, AParameterReplacesTheApisQueryEntryInItsPlace) {
  // "Action" takes the new value in the place it had in the API's query, and "Extra", which is
  // new, goes last.
  Object params{{"Extra", "x"}, {"Action", "Other"}};
  service().json("translate", params, "{}");
  EXPECT_EQ(only_request().target, "/?Action=Other&Version=2020-06-01&Extra=x");
  // The API table serves all calls, so the replacement must happen in a merged copy and not in the
  // entry itself.
  EXPECT_EQ(table_->at("translate").query.at("Action"), Value("TranslateText"));
  EXPECT_EQ(only_request().header("Authorization"), reference_authorization(only_request()));
}

TEST_F(ServiceCalls, GetSendsNoBodyAndRepeatsListsWithDoseq) {
  server_.reply({200, "plain answer", "text/plain", {}, {}});
  Object params{{"k", Array{"a", "b"}}, {"n", 3}};
  // The answer comes back as it is; unlike json(), get() does not require it to be JSON.
  EXPECT_EQ(service().get("list", params, true), "plain answer");
  const ReceivedRequest request = only_request();
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.target, "/list?Action=List&k=a&k=b&n=3");
  EXPECT_EQ(request.body, "");
  EXPECT_EQ(request.header("Authorization"), reference_authorization(request));
  // With doseq the list must stay a list, so that it can be repeated as k=a&k=b. Without it json()
  // would have left "a,b" here.
  EXPECT_EQ(params.at("k"), Value(Array{"a", "b"}));
}

TEST_F(ServiceCalls, PostSendsTheMergedFormEncoded) {
  server_.reply({200, "form answer", "text/plain", {}, {}});
  Object params;
  // "shared" replaces the API's value "api" in its place, the list becomes one pair per element
  // with the space as +, and the number is written as text. This gives
  // fixed=1&shared=call&list=x+y&list=z&n=2.
  const Object form{{"shared", "call"}, {"list", Array{"x y", "z"}}, {"n", 2}};
  EXPECT_EQ(service().post("form", params, form), "form answer");
  const ReceivedRequest request = only_request();
  EXPECT_EQ(request.method, "POST");
  // The form fields travel in the body; the target holds just the API's own query.
  EXPECT_EQ(request.target, "/form?Action=Form");
  EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(request.body, "fixed=1&shared=call&list=x+y&list=z&n=2");
  EXPECT_EQ(request.header("Authorization"), reference_authorization(request));
}

TEST_F(ServiceCalls, ASignedUrlSendsNothingAndPassesNumbersToTheSigner) {
  const std::string query = faked_service().get_sign_url("list", Object{{"k", "v"}});
  // rfind with start 0 can match at the beginning alone, so this is a prefix test. The prefix
  // stops at X-Date= because the value after it changes with the clock.
  EXPECT_EQ(query.rfind("Action=List&k=v&X-Date=", 0), 0u) << query;
  EXPECT_NE(query.find("&X-Signature="), std::string::npos);
  // Here numbers are not turned into text first, as json() and get() do, so a number ends in an
  // error.
  Object number{{"n", 3}};
  EXPECT_FALSE(report_of([&] { faked_service().get_sign_url("list", number); }).empty());
  EXPECT_TRUE(script_->sent.empty());
}

TEST_F(ServiceCalls, SetHostSendsLaterCallsToTheNewHost) {
  // A local of the test, gone before the fixture's members are destroyed. That is why the Service
  // has to be reset by hand at the end.
  LoopbackServer other;
  service().set_host(other.host());
  translate();
  // The host is changed in the shared ServiceInfo, so other holders of that record see it too.
  EXPECT_EQ(info_->host, other.host());
  EXPECT_TRUE(server_.received().empty());
  ASSERT_EQ(other.received().size(), 1u);
  EXPECT_EQ(other.received()[0].header("Host"), other.host());
  service_.reset();  // closes the connection that would keep `other` serving
}

TEST_F(ServiceCalls, TransportFailuresPassThroughWithTheirContext) {
  // The fake session reads its answer from the shared script, so the failure can be set up before
  // the Service exists.
  script_->answer = test_support::failing_with(platform::HttpError("ConnectionError", "refused"));
  Object params;
  const std::string report = report_of([&] { faked_service().json("translate", params, "{}"); });
  // Context lines run from the inside out: first the request that was being sent, then the API
  // call around it.
  EXPECT_EQ(report, "ConnectionError: refused\n  while sending POST http://" + server_.host() +
                        kTranslateQuery + "\n  while calling API translate\n");
}

TEST_F(ServiceCalls, AStalledServerEndsTheCallWithAReadTimeout) {
  // One second against a reply held back for ten, so the read limit is sure to pass first.
  info_->socket_timeout = 1;
  server_.reply({200, "{}", "application/json", {}, std::chrono::seconds(10)});
  EXPECT_EQ(kind_in(report_of([&] { translate(); })), "ReadTimeout");
}

TEST_F(ServiceCalls, ARefusedConnectionIsAConnectionError) {
  // A port with no listener makes the connection attempt itself fail, in contrast to the stalled
  // server above.
  info_->host = "127.0.0.1:" + std::to_string(test_support::unused_port());
  EXPECT_EQ(kind_in(report_of([&] { translate(); })), "ConnectionError");
}

TEST_F(ServiceCalls, MissingRecordsFailTheConstructionClearly) {
  const auto without_credentials =
      std::make_shared<ServiceInfo>(server_.host(), HeaderMap{}, nullptr, 8, 8);
  struct Case {
    std::shared_ptr<ServiceInfo> info;
    std::shared_ptr<ApiTable> table;
    std::string report;
  };
  // Each record is missing in turn while the other is present, and each gives its own message. The
  // third has a ServiceInfo whose credentials pointer is null.
  const Case cases[] = {
      {nullptr, table_, "ValueError: a Service needs a ServiceInfo, not null\n"},
      {info_, nullptr, "ValueError: a Service needs an API table, not null\n"},
      {without_credentials, table_, "ValueError: the service has no credentials\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report);
    EXPECT_EQ(
        report_of([&] { Service(c.info, c.table, std::make_unique<FakeHttpSession>(script_)); }),
        c.report);
  }
  // Also when a source has keys to hand over.
  test_support::ScopedEnv access_key("ONDERA_ACCESSKEY", "env-ak");
  // With keys in the environment, the missing Credentials object is still an error: there would be
  // no object to put the keys into.
  test_support::ScopedEnv secret_key("ONDERA_SECRETKEY", "env-sk");
  EXPECT_EQ(report_of([&] { Service(without_credentials, table_); }),
            "ValueError: the service has no credentials\n");
}

TEST_F(ServiceCalls, EveryRoadToTheCredentialsFailsClearlyOnceTheyAreGone) {
  Service& service = faked_service();
  // The Service was built with valid credentials and shares this record, so the pointer vanishes
  // under it. The check in the constructor cannot help any more; every method that needs the keys
  // has to check again.
  info_->credentials = nullptr;
  Object params;
  // The label is used for the trace alone; all of these calls must give the same kind and message.
  const std::pair<const char*, std::function<void()>> roads[] = {
      {"json", [&] { service.json("translate", params, "{}"); }},
      {"get", [&] { service.get("list", params); }},
      {"post", [&] { service.post("form", params, Object{}); }},
      {"get_sign_url", [&] { service.get_sign_url("list", params); }},
      {"sign_sts2", [&] { service.sign_sts2(Value(), 3600); }},
      {"init", [&] { service.init(); }},
      {"set_ak", [&] { service.set_ak("ak"); }},
      {"set_sk", [&] { service.set_sk("sk"); }},
  };
  for (const auto& [name, road] : roads) {
    SCOPED_TRACE(name);
    const std::string report = report_of(road);
    EXPECT_EQ(kind_in(report), "ValueError");
    EXPECT_EQ(message_in(report), "the service has no credentials");
  }
  EXPECT_TRUE(script_->sent.empty());
}

// Whether this process holds `path` open.
bool is_open(const std::filesystem::path& path) {
  // On Linux this folder holds one symbolic link per open descriptor, pointing at the opened file.
  // The comparison is by text, so `path` must be absolute and free of symbolic links itself.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ignored;
    // The overload with an error code does not throw; an entry that cannot be read gives an empty
    // path, which matches nothing.
    if (std::filesystem::read_symlink(entry.path(), ignored) == path) return true;
  }
  return false;
}

class ServiceUploads : public ServiceCalls {
 protected:
  test_support::TempDir files_;
};

TEST_F(ServiceUploads, PutSendsTheFileExactlyAsGiven) {
  server_.reply({200, "stored", "text/plain", {}, {}});
  // The length 6 is given because the text holds a zero byte. Together with the line ends it shows
  // that the file is sent as bytes.
  const auto file = files_.write("data.bin", std::string("a\r\nb\0c", 6));
  const auto result = service().put(server_.url("/bucket/key?uploadId=7&part=1"), file.string(),
                                    HeaderMap{{"X-Token", "t"}});
  EXPECT_EQ(result, (onderacloud::base::UploadResult{true, "stored"}));
  const ReceivedRequest request = only_request();
  EXPECT_EQ(request.method, "PUT");
  EXPECT_EQ(request.target, "/bucket/key?uploadId=7&part=1");
  EXPECT_EQ(request.body, std::string("a\r\nb\0c", 6));
  EXPECT_EQ(request.header("X-Token"), "t");
  for (const char* unsigned_header : {"Authorization", "X-Date", "Content-Type"})
    EXPECT_FALSE(request.has_header(unsigned_header)) << unsigned_header;
  // The HTTP client's own agent, not the library's identifier of the signed calls.
  EXPECT_EQ(request.header("User-Agent").rfind("curl/", 0), 0u) << request.header("User-Agent");
  EXPECT_FALSE(is_open(file));
}

TEST_F(ServiceUploads, AnEmptyFileIsAnEmptyBody) {
  const auto file = files_.write("empty", "");
  EXPECT_EQ(service().put(server_.url("/e"), file.string(), HeaderMap{}).first, true);
  // The length is announced even when it is zero, so the server can tell an empty body from a
  // missing one.
  EXPECT_EQ(only_request().header("Content-Length"), "0");
}

TEST_F(ServiceUploads, AnyStatusButOk200IsAFailedResultNotAnError) {
  const auto file = files_.write("f", "x");
  // Signed calls throw on these statuses, while uploads report them as false with the body. Both
  // upload methods are tried against the same reply.
  for (const auto& [status, body] :
       std::vector<std::pair<int, std::string>>{{201, "created"}, {204, ""}, {500, "broken"}}) {
    server_.reply({status, body, "text/plain", {}, {}});
    EXPECT_EQ(service().put(server_.url("/f"), file.string(), HeaderMap{}),
              (onderacloud::base::UploadResult{false, body}))
        << status;
    EXPECT_EQ(service().put_data(server_.url("/f"), "x", HeaderMap{}),
              (onderacloud::base::UploadResult{false, body}))
        << status;
  }
  EXPECT_FALSE(is_open(file));
}

TEST_F(ServiceUploads, FilesThatCannotBeReadFailBeforeAnythingIsSent) {
  const std::string missing = (files_.path() / "missing").string();
  const std::string report =
      report_of([&] { service().put(server_.url("/m"), missing, HeaderMap{}); });
  EXPECT_EQ(kind_in(report), "OSError") << report;
  EXPECT_NE(report.find("while uploading " + missing + " to " + server_.url("/m")),
            std::string::npos)
      << report;
  // A folder exists but has no content to read as a file, so it must fail with the same kind as a
  // missing file.
  EXPECT_EQ(kind_in(report_of(
                [&] { service().put(server_.url("/d"), files_.path().string(), HeaderMap{}); })),
            "OSError");
  EXPECT_TRUE(server_.received().empty());
}

TEST_F(ServiceUploads, TheFileIsClosedWhenTheTransportFails) {
  const auto file = files_.write("f", "payload");
  script_->answer = test_support::failing_with(platform::HttpError("ConnectionError", "reset"));
  const std::string report = report_of([&] {
    // The URL carries a user part and a signature in its query, and neither may show up in the
    // report, though other reports do quote the URL.
    faked_service().put("https://user:pw@upload.invalid/k?X-Signature=secret", file.string(),
                        HeaderMap{});
  });
  EXPECT_EQ(kind_in(report), "ConnectionError");
  EXPECT_EQ(report.find("secret"), std::string::npos) << report;
  EXPECT_EQ(report.find("pw"), std::string::npos) << report;
  // The failure leaves put() by an exception, so the file has to be closed on that path too.
  EXPECT_FALSE(is_open(file));
}

TEST_F(ServiceUploads, PutDataSendsTheBytesWithOnlyTheClientsOwnHeaders) {
  server_.reply({200, "", "", {}, {}});
  EXPECT_EQ(service().put_data(server_.url("/d?x=1"), std::string("\0\xFF", 2), HeaderMap{}),
            (onderacloud::base::UploadResult{true, ""}));
  const ReceivedRequest request = only_request();
  EXPECT_EQ(request.target, "/d?x=1");
  EXPECT_EQ(request.body, std::string("\0\xFF", 2));
  // A list of what is allowed, not of what is forbidden: a header added by mistake, such as a
  // Content-Type, fails the test.
  for (const auto& [name, value] : request.headers)
    EXPECT_TRUE(name == "Host" || name == "Accept" || name == "Content-Length" ||
                name == "User-Agent" || name == "Accept-Encoding")
        << name;
}

TEST_F(ServiceUploads, UploadsTakeNoTimeOut) {
  faked_service().put_data("http://h/", "x", HeaderMap{});
  ASSERT_EQ(script_->sent.size(), 1u);
  // No value at all, not a zero: the transport is handed no time limits for an upload.
  EXPECT_FALSE(script_->sent[0].request.timeouts.has_value());
}

// Five requests are recorded while the limits change between them. The size limit applies to all
// of them from the moment it is set. The total time limit of 5 reaches the get but not the upload
// after it, and is gone again for the last json call.
TEST_F(ServiceUploads, TheLimitsReachTheTransportUploadsTakingNoTimeLimit) {
  Service& client = faked_service();
  Object params;
  client.json("translate", params, "{}");
  client.put_data("http://h/", "x", HeaderMap{});
  client.set_total_timeout(5);
  client.set_max_answer_bytes(1000);
  client.get("list", params);
  client.put_data("http://h/", "x", HeaderMap{});
  client.set_total_timeout(std::nullopt);
  client.json("translate", params, "{}");

  struct Handed {
    std::optional<double> total_seconds;
    std::optional<std::uint64_t> max_body_bytes;
    bool client_headers;
    // The generated comparison lets the whole list be checked in one step, and a mismatch in any
    // field counts.
    bool operator==(const Handed&) const = default;
  };
  std::vector<Handed> handed;
  for (const auto& sent : script_->sent)
    handed.push_back({sent.request.limits.total_seconds, sent.request.limits.max_body_bytes,
                      sent.request.client_headers});
  // The size limit in force before one is set: 67,108,864 bytes.
  constexpr std::uint64_t kDefault = 64 * 1024 * 1024;
  EXPECT_EQ(handed, (std::vector<Handed>{{std::nullopt, kDefault, false},
                                         {std::nullopt, kDefault, true},
                                         {5.0, 1000, false},
                                         {std::nullopt, 1000, true},
                                         {std::nullopt, 1000, false}}));
}

TEST_F(ServiceCalls, AnswersOverTheSizeLimitFailEveryCallNamingTheLimit) {
  // This body is 26 bytes long, 10 over the limit set next. For json() it would be a valid answer,
  // so the size alone makes it fail.
  server_.reply({200, R"({"Answer": "twenty bytes"})", "application/json", {}, {}});
  service().set_max_answer_bytes(16);
  Object params;
  const std::vector<std::pair<std::string, std::function<void()>>> calls = {
      {"json", [&] { service().json("translate", params, "{}"); }},
      {"get", [&] { service().get("list", params); }},
      {"put_data", [&] { service().put_data(server_.url("/u"), "x", HeaderMap{}); }},
  };
  for (const auto& [name, call] : calls) {
    const std::string report = report_of(call);
    EXPECT_EQ(kind_in(report), "ResponseTooLarge") << name << ": " << report;
    EXPECT_NE(message_in(report).find("limit of 16 bytes"), std::string::npos) << report;
  }
}

TEST_F(ServiceCalls, UnusableTotalTimeOutsAreValueErrorsAndSendNothing) {
  // Zero, a negative number, not-a-number, infinity, and a finite value that is still too large.
  for (const double total :
       {0.0, -2.0, std::nan(""), std::numeric_limits<double>::infinity(), 3e9}) {
    // The setter takes the value without complaint. The error comes with the next call, and so
    // carries that call's context.
    service().set_total_timeout(total);
    const std::string report = report_of([&] { translate(); });
    EXPECT_EQ(kind_in(report), "ValueError") << total << ": " << report;
    EXPECT_NE(report.find("while calling API translate"), std::string::npos) << report;
  }
  EXPECT_TRUE(server_.received().empty());
}

TEST_F(ServiceCalls, AStalledServerEndsTheCallAtTheTotalTimeLimit) {
  server_.reply({200, "{}", "application/json", {}, std::chrono::seconds(10)});
  // The read limit is still 8 seconds and the reply is held back for 10, so the total limit runs
  // out first. The kind is therefore "Timeout" and not "ReadTimeout".
  service().set_total_timeout(0.5);
  const std::string report = report_of([&] { translate(); });
  EXPECT_EQ(kind_in(report), "Timeout") << report;
  EXPECT_NE(message_in(report).find("time limit of 0.5 s"), std::string::npos) << report;
}

TEST(ServiceMerge, SecondWinsInTheFirstsPosition) {
  const Object first{{"a", 1}, {"b", 2}};
  const Object second{{"c", 3}, {"a", 4}};
  // "a" takes 4 from the second map but stays in front, and "c" is new and goes last. The first
  // map is checked afterwards, because the result must be a copy.
  EXPECT_EQ(Service::merge(first, second), (Object{{"a", 4}, {"b", 2}, {"c", 3}}));
  EXPECT_EQ(first, (Object{{"a", 1}, {"b", 2}}));
}

}  // namespace
