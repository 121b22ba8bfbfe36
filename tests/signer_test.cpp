// Header signing and URL signing: the request changes they make, the canonical texts, the
// clock reading, and where a field that is not text stops them.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "onderacloud/Credentials.h"
#include "onderacloud/auth/SignerV4.h"
#include "onderacloud/util/Util.h"
#include "platform/error.h"
#include "platform/url_encoding.h"
#include "support/fixed_clock.h"
#include "support/scoped_tz.h"

namespace {

using onderacloud::Credentials;
using onderacloud::HeaderMap;
using onderacloud::auth::MetaData;
using onderacloud::auth::SignerV4;
using onderacloud::base::Request;
using onderacloud::util::Util;
using platform::json::Array;
using platform::json::Object;
using platform::json::Value;
using test_support::instant_ms;
using test_support::ScopedClock;

// Signs small requests under a fixed clock and checks what signing writes into them. Header
// signing adds a date, a body hash and an authorization header, and its tests compare the
// canonical text and rebuild the signature stage by stage. URL signing adds its fields to the
// query and returns the encoded query text. The failure tests spoil one field and then look at
// what the request already holds, which pins down the order of the signing steps. Fixtures keep
// the clock at noon, so dates and signatures are repeatable.
constexpr std::int64_t kNoon = 1798459200123;  // 2026-12-28T12:00:00.123Z
// The signed time has whole seconds, so the 123 milliseconds of kNoon do not appear in it.
const std::string kNoonTime = "20261228T120000Z";
const std::string kEmptyHash = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
// A distinctive value, so the failure tests can search error texts for it.
const std::string kSecret = "s3cr3t-SK-value";
// These bytes follow the three-byte UTF-8 pattern for the surrogate code point U+D800, which UTF-8
// does not allow. Text holding them therefore has no valid UTF-8 form.
const char kLoneSurrogate[] = "\xED\xA0\x80";

// The service comes before the region here, while the credential scope puts the region first:
// "cn-north-1/translate".
Credentials keys() { return Credentials("AKexample", kSecret, "translate", "cn-north-1"); }

Request request_of(std::string method, std::string path, HeaderMap headers, std::string body = "",
                   Object query = {}) {
  Request request;
  request.set_method(std::move(method));
  request.set_path(std::move(path));
  request.set_headers(std::move(headers));
  request.set_body(std::move(body));
  request.set_query(std::move(query));
  return request;
}

// Path and content type are already filled in, so signing has no defaults to add to this request.
// The stage-by-stage test depends on that when it sets nothing but the date by hand.
Request json_call() {
  return request_of("POST", "/",
                    {{"Content-Type", "application/json"},
                     {"Host", "open.example.test"},
                     {"User-Agent", "onderacloud-cpp/v1.0.11"}},
                    R"({"TextList": ["hi"]})",
                    {{"Action", "TranslateText"}, {"Version", "2020-06-01"}});
}

// The request after header signing, and the canonical request it was signed over.
struct HeaderSigned {
  Request request;
  std::string canonical;
  std::string signed_headers;
};

// Takes the request by value, so the caller's copy stays as it was. The metadata object is filled
// while the canonical text is built, which is why the signed header list is read from it
// afterwards.
HeaderSigned sign_headers(Request request) {
  SignerV4::sign(request, keys());
  // Re-running the canonical stage over the signed request gives the same text: it resets
  // "X-Content-Sha256" to the same hash, and "Authorization" is never selected.
  Request copy = request;
  MetaData md;
  std::string canonical = SignerV4::canonical_request_v4(copy, md);
  return {std::move(request), std::move(canonical), md.signed_headers};
}

// Used with length 64 for signatures: an HMAC-SHA256 result has 32 bytes, each written as two hex
// digits.
bool is_lower_hex(const std::string& text, std::size_t length) {
  return text.size() == length && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Keeps the map's own order and does not sort, so callers can check positions as well as presence.
std::vector<std::string> keys_of(const HeaderMap& headers) {
  std::vector<std::string> names;
  for (const auto& entry : headers) names.push_back(entry.first);
  return names;
}

// The clock is a member, so it is in force before the test body starts and every signing in the
// body sees kNoon. Tests that need another time put a second clock in an inner scope, or use no
// fixture.
class HeaderSigning : public testing::Test {
 protected:
  ScopedClock clock_{instant_ms(kNoon)};
};

TEST_F(HeaderSigning, EmptyPathBecomesSlashOtherPathsStay) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "/"}, {"/", "/"}, {"/a b", "/a b"}, {"x", "x"}};
  for (const auto& [path, after] : cases) {
    const HeaderSigned s = sign_headers(request_of("GET", path, {{"Host", "h"}}));
    EXPECT_EQ(s.request.path, after);
    // The search starts at index 4, just past "GET\n", and so finds the end of the second line.
    // For "GET\n/\n..." that is index 5, and the substring "GET\n/" holds the method and the path.
    // The request keeps the raw path, while the canonical text has the normalized one.
    EXPECT_EQ(s.canonical.substr(0, s.canonical.find('\n', 4)), "GET\n" + Util::norm_uri(after));
  }
}

struct ContentTypeCase {
  const char* name;
  std::string method;
  HeaderMap headers;
  const char* content_type;  // the "Content-Type" after signing; nullptr: absent
  std::string signed_headers;
};

class ContentTypeDefault : public HeaderSigning,
                           public testing::WithParamInterface<ContentTypeCase> {};

// The default type is added unless the method is exactly "GET" or a header spelled exactly
// "Content-Type" exists. The body is the same in each case, so it does not influence the outcome.
TEST_P(ContentTypeDefault, AddedUnlessGetOrPresent) {
  const ContentTypeCase& c = GetParam();
  const HeaderSigned s = sign_headers(request_of(c.method, "/", c.headers, "a=1"));
  const std::string* content_type = s.request.headers.find("Content-Type");
  if (c.content_type) {
    // Stops the test when the header is absent, because the next line dereferences the pointer.
    ASSERT_NE(content_type, nullptr);
    EXPECT_EQ(*content_type, c.content_type);
  } else {
    EXPECT_EQ(content_type, nullptr);
  }
  EXPECT_EQ(s.signed_headers, c.signed_headers);
}

// The type that signing adds when its default applies.
const char kFormType[] = "application/x-www-form-urlencoded; charset=utf-8";

// The signed lists contain "host" just where the case supplies a Host header, so signing does not
// add one by itself. In the last case both spellings exist after signing, yet the list names
// "content-type" once.
INSTANTIATE_TEST_SUITE_P(
    Cases, ContentTypeDefault,
    testing::Values(
        ContentTypeCase{
            "GetGetsNone", "GET", {{"Host", "h"}}, nullptr, "host;x-content-sha256;x-date"},
        ContentTypeCase{"GetKeepsItsOwn",
                        "GET",
                        {{"Content-Type", "text/plain"}},
                        "text/plain",
                        "content-type;x-content-sha256;x-date"},
        ContentTypeCase{
            "LowerCaseGetIsNotGet", "get", {}, kFormType, "content-type;x-content-sha256;x-date"},
        ContentTypeCase{"PostKeepsItsOwn",
                        "POST",
                        {{"Content-Type", "application/json"}},
                        "application/json",
                        "content-type;x-content-sha256;x-date"},
        ContentTypeCase{"LowerCaseKeyDoesNotCount",
                        "POST",
                        {{"content-type", "application/json"}},
                        kFormType,
                        "content-type;x-content-sha256;x-date"}),
    [](const testing::TestParamInfo<ContentTypeCase>& info) {
      // The returned text becomes part of the test's name, so it must be unique within the suite
      // and made of letters, digits or underscores.
      return std::string(info.param.name);
    });

// The request ends up with two headers that differ in case. The added default is the one that is
// signed, and the caller's value stays in the request unsigned.
TEST_F(HeaderSigning, LowerCaseContentTypeIsNotSigned) {
  const HeaderSigned s =
      sign_headers(request_of("POST", "/", {{"content-type", "application/json"}}, "{}"));
  EXPECT_NE(s.canonical.find(std::string("\ncontent-type:") + kFormType + "\n"), std::string::npos);
  EXPECT_EQ(s.canonical.find("application/json"), std::string::npos);
  EXPECT_EQ(s.request.headers.at("content-type"), "application/json");
}

TEST_F(HeaderSigning, JsonCallSignsFourHeadersNotUserAgent) {
  const HeaderSigned s = sign_headers(json_call());
  EXPECT_EQ(s.signed_headers, "content-type;host;x-content-sha256;x-date");
  EXPECT_EQ(s.canonical.find("user-agent"), std::string::npos);
  EXPECT_NE(s.request.headers.at("Authorization")
                .find(", SignedHeaders=content-type;host;x-content-sha256;x-date, "),
            std::string::npos);
}

// "Content-Md5", "Host" and the "X-" prefix match by exact case, so "Content-MD5", "HOST" and
// "x-lower" are left out. "X-Dup" and "X-DUP" are both selected and share one lowercase name,
// under which the later value replaces the earlier. Names are sorted after lowercasing, which puts
// "x-date" before "x-dup".
TEST_F(HeaderSigning, SelectionIsCaseSensitiveAndLaterDuplicateWins) {
  const HeaderSigned s = sign_headers(request_of("GET", "/",
                                                 {{"Content-Md5", "md5-signed"},
                                                  {"Content-MD5", "md5-not-signed"},
                                                  {"x-lower", "not-signed"},
                                                  {"X-Dup", "first"},
                                                  {"HOST", "not-signed"},
                                                  {"X-DUP", "second"},
                                                  {"X-Blank", " a  b "}}));
  EXPECT_EQ(s.signed_headers, "content-md5;x-blank;x-content-sha256;x-date;x-dup");
  EXPECT_NE(s.canonical.find("\ncontent-md5:md5-signed\n"), std::string::npos);
  EXPECT_NE(s.canonical.find("\nx-dup:second\n"), std::string::npos);
  // Spaces at the ends and the double space inside are signed as they stand, with no trimming or
  // folding.
  EXPECT_NE(s.canonical.find("\nx-blank: a  b \n"), std::string::npos);
  // This also covers "md5-not-signed", which contains the same words.
  EXPECT_EQ(s.canonical.find("not-signed"), std::string::npos);
}

// The expected values follow the second piece between colons: when it is exactly "80" or "443",
// the text before the first colon is signed. So "h:443:9" gives "h", while "h:9:443" stays whole
// because its second piece is "9". In "[::1]:443" the second piece is empty, and "0443" is
// compared as text and not as a number.
TEST_F(HeaderSigning, HostPortRule) {
  const std::pair<std::string, std::string> cases[] = {
      {"h.test:80", "h.test"},       {"h.test:443", "h.test"},   {"h.test:8080", "h.test:8080"},
      {"h.test", "h.test"},          {"h.test:", "h.test:"},     {"h:443:9", "h"},
      {"h:9:443", "h:9:443"},        {"[::1]:443", "[::1]:443"}, {":80", ""},
      {"h.test:0443", "h.test:0443"}};
  for (const auto& [host, signed_host] : cases) {
    const HeaderSigned s = sign_headers(request_of("GET", "/", {{"Host", host}}));
    EXPECT_NE(s.canonical.find("\nhost:" + signed_host + "\n"), std::string::npos) << host;
    // The shortening applies to the canonical text; the header that is sent keeps its port.
    EXPECT_EQ(s.request.headers.at("Host"), host);
  }
}

TEST_F(HeaderSigning, CanonicalRequestLayout) {
  const HeaderSigned s = sign_headers(request_of("GET", "/", {{"Host", "h"}}));
  EXPECT_EQ(s.request.headers.at("X-Content-Sha256"), kEmptyHash);
  // The order is method, path, query, header lines, signed names and body hash. The empty query
  // leaves a blank third line. Each header line ends with its own newline, so the separator that
  // follows makes another blank line before the names.
  EXPECT_EQ(s.canonical, "GET\n/\n\nhost:h\nx-content-sha256:" + kEmptyHash + "\nx-date:" +
                             kNoonTime + "\n\nhost;x-content-sha256;x-date\n" + kEmptyHash);
}

TEST_F(HeaderSigning, AuthorizationTextAndStages) {
  Request request = json_call();
  SignerV4::sign(request, keys());
  const std::string& authorization = request.headers.at("Authorization");
  const std::string prefix =
      "HMAC-SHA256 Credential=AKexample/20261228/cn-north-1/translate/request, SignedHeaders=" +
      std::string("content-type;host;x-content-sha256;x-date") + ", Signature=";
  // Fatal on mismatch, because the next line cuts at the prefix length and substr throws when the
  // text is shorter than that.
  ASSERT_EQ(authorization.substr(0, prefix.size()), prefix);
  EXPECT_TRUE(is_lower_hex(authorization.substr(prefix.size()), 64)) << authorization;

  // The same value, rebuilt from the stages.
  Request copy = json_call();
  // The stage functions are called directly here, so the date that a full signing would write has
  // to be set first. Without it the canonical text would lack the "x-date" line and its hash would
  // differ.
  copy.headers.set("X-Date", kNoonTime);
  MetaData md;
  md.set_algorithm("HMAC-SHA256");
  // Has to run before the authorization header is built, since it records the signed header names
  // in md.
  const std::string hashed = SignerV4::hashed_canonical_request_v4(copy, md);
  md.set_credential_scope("20261228/cn-north-1/translate/request");
  const std::string to_sign = SignerV4::string_to_sign_v4(md, kNoonTime, hashed);
  EXPECT_EQ(to_sign,
            "HMAC-SHA256\n" + kNoonTime + "\n20261228/cn-north-1/translate/request\n" + hashed);
  const std::string key =
      SignerV4::get_signing_secret_key_v4(kSecret, "20261228", "cn-north-1", "translate");
  // The secret itself is the first HMAC key, with no prefix. Each result is the key for the next
  // input, in the order date, region, service and the fixed word "request".
  const std::string chained = Util::hmac_sha256(
      Util::hmac_sha256(Util::hmac_sha256(Util::hmac_sha256(kSecret, "20261228"), "cn-north-1"),
                        "translate"),
      "request");
  EXPECT_EQ(key, chained);
  EXPECT_EQ(SignerV4::build_auth_header_v4(SignerV4::signature_v4(key, to_sign), md, keys()),
            authorization);
}

// Nothing is kept from one call to the next: a key met again after another one, and every
// change of one input, gives the key of its own four inputs.
TEST(SigningKey, EachInputStillChangesTheKeyAfterReuse) {
  const auto chained = [](const std::string& sk, const std::string& date,
                          const std::string& region, const std::string& service) {
    return Util::hmac_sha256(
        Util::hmac_sha256(Util::hmac_sha256(Util::hmac_sha256(sk, date), region), service),
        "request");
  };
  // The second row repeats the first. After that the rows change one input at a time: secret,
  // date, region, then service. The last row returns to the first set after others have been used,
  // which would expose a key kept from an earlier call.
  const std::vector<std::array<std::string, 4>> inputs = {
      {"sk-one", "20261228", "cn-north-1", "translate"},
      {"sk-one", "20261228", "cn-north-1", "translate"},
      {"sk-two", "20261228", "cn-north-1", "translate"},
      {"sk-two", "20261229", "cn-north-1", "translate"},
      {"sk-two", "20261229", "us-east-1", "translate"},
      {"sk-two", "20261229", "us-east-1", "vod"},
      {"sk-one", "20261228", "cn-north-1", "translate"},
  };
  for (const auto& [sk, date, region, service] : inputs)
    EXPECT_EQ(SignerV4::get_signing_secret_key_v4(sk, date, region, service),
              chained(sk, date, region, service))
        << sk << " " << date << " " << region << " " << service;
}

// The two pairs share service and region and differ in access key and secret. The turns include
// both a switch and a direct repeat.
TEST_F(HeaderSigning, KeyPairsInTurnEachSignAsTheyWouldAlone) {
  const Credentials a = keys();
  const Credentials b("AKother", "an-0ther-SK-value", "translate", "cn-north-1");
  const auto authorization = [](const Credentials& credentials) {
    Request request = json_call();
    SignerV4::sign(request, credentials);
    return request.headers.at("Authorization");
  };
  const std::string alone_a = authorization(a);
  const std::string alone_b = authorization(b);
  // If the two values were equal, the loop below could not tell one pair's result from the
  // other's.
  ASSERT_NE(alone_a, alone_b);
  for (const Credentials* turn : {&a, &b, &a, &a, &b})
    EXPECT_EQ(authorization(*turn), turn == &a ? alone_a : alone_b);
}

TEST_F(HeaderSigning, SigningAgainReplacesInPlace) {
  Request request = json_call();
  SignerV4::sign(request, keys());
  const std::string first_authorization = request.headers.at("Authorization");
  {
    // 61 seconds after noon is 12:01:01, the time expected below. The date therefore changes in
    // both the minutes and the seconds.
    ScopedClock later(instant_ms(kNoon + 61'000));
    SignerV4::sign(request, keys());
  }
  // Six names in their first order show that the second signing overwrites its three headers and
  // does not append them again.
  EXPECT_EQ(keys_of(request.headers),
            (std::vector<std::string>{"Content-Type", "Host", "User-Agent", "X-Date",
                                      "X-Content-Sha256", "Authorization"}));
  EXPECT_EQ(request.headers.at("X-Date"), "20261228T120101Z");
  EXPECT_NE(request.headers.at("Authorization"), first_authorization);
  // The old authorization header is still present during the second signing, so this checks that
  // it does not get into the signed names.
  EXPECT_EQ(request.headers.at("Authorization").find("authorization"), std::string::npos);
}

// The header date and the credential scope must come from one reading. With two, the header could
// say 20261231 while the scope already named the first day of 2027. The .999 also shows that
// milliseconds are cut off and not rounded up to midnight.
TEST(HeaderSigningClock, MidnightUtcReadOnce) {
  // 2026-12-31T23:59:59.999Z first, the next year on any later reading.
  int readings = 0;
  // The clock calls back into readings by reference, so the counter is declared first and outlives
  // it.
  ScopedClock clock(
      [&readings] { return instant_ms(readings++ == 0 ? 1798761599999 : 1798761601000); });
  Request request = json_call();
  SignerV4::sign(request, keys());
  EXPECT_EQ(readings, 1);
  EXPECT_EQ(request.headers.at("X-Date"), "20261231T235959Z");
  EXPECT_NE(request.headers.at("Authorization").find("Credential=AKexample/20261231/"),
            std::string::npos);
}

TEST(HeaderSigningClock, UtcWhateverTheLocalZone) {
  ScopedClock clock(instant_ms(kNoon));
  // In POSIX zone texts the sign is the offset from local time to UTC, so "XYZ-14" is 14 hours
  // ahead and "ABC+12" is 12 hours behind. At noon UTC the first already shows 02:00 on the 29th
  // and the second 00:00 on the 28th, so any use of local time would change the result.
  for (const char* zone : {"XYZ-14", "ABC+12", "UTC0"}) {
    test_support::ScopedTz tz(zone);
    EXPECT_EQ(SignerV4::get_current_format_date(), kNoonTime) << zone;
  }
}

// Where signing stops for each field that cannot be used, and what it left behind.
struct HeaderFailure {
  const char* name;
  // Changes one field before signing. A plain function pointer is enough because the lambdas
  // capture nothing.
  void (*spoil)(Request&, Credentials&);
  bool unicode;  // UnicodeError, else TypeError
  // Tells whether signing got past hashing the body before it stopped.
  bool body_hash_set;
};

class HeaderSigningFailure : public HeaderSigning,
                             public testing::WithParamInterface<HeaderFailure> {};

// Signing does not undo its changes on failure. Path, content type and date are set before any of
// these fields is used, so they are present in each case. The body hash depends on the case, and
// the authorization header must be absent.
TEST_P(HeaderSigningFailure, StopsAtTheStepThatUsesTheField) {
  const HeaderFailure& c = GetParam();
  Request request = request_of("POST", "", {{"Host", "h"}}, "a=1");
  Credentials credentials = keys();
  c.spoil(request, credentials);
  try {
    SignerV4::sign(request, credentials);
    // Reached just when signing did not throw. It also leaves the test, so the checks after the
    // try block do not run on a signed request.
    FAIL() << "signed";
  } catch (const platform::UnicodeError& e) {
    EXPECT_TRUE(c.unicode) << e.what();
    EXPECT_EQ(std::string(e.what()).find(kSecret), std::string::npos);
  } catch (const platform::TypeError& e) {
    EXPECT_FALSE(c.unicode) << e.what();
    EXPECT_EQ(std::string(e.what()).find(kSecret), std::string::npos);
  }
  EXPECT_EQ(request.path, "/");
  EXPECT_TRUE(request.headers.contains("Content-Type"));
  EXPECT_EQ(request.headers.at("X-Date"), kNoonTime);
  EXPECT_EQ(request.headers.contains("X-Content-Sha256"), c.body_hash_set);
  EXPECT_FALSE(request.headers.contains("Authorization"));
}

// Credential fields can hold any JSON value, which is how a number, null or an array gets this
// far. The body case alone fails before the hash header is written; the others stop at a later
// step.
INSTANTIATE_TEST_SUITE_P(
    Fields, HeaderSigningFailure,
    testing::Values(
        HeaderFailure{"BodyWithoutUtf8Form",
                      [](Request& r, Credentials&) { r.body = kLoneSurrogate; }, true, false},
        HeaderFailure{"HeaderValueWithoutUtf8Form",
                      [](Request& r, Credentials&) { r.headers.set("X-Note", kLoneSurrogate); },
                      true, true},
        HeaderFailure{"QueryValueNotText", [](Request& r, Credentials&) { r.query.set("n", 1); },
                      false, true},
        HeaderFailure{"RegionNotText", [](Request&, Credentials& c) { c.region = 0; }, false, true},
        HeaderFailure{"ServiceNotText", [](Request&, Credentials& c) { c.service = nullptr; },
                      false, true},
        HeaderFailure{"RegionWithoutUtf8Form",
                      [](Request&, Credentials& c) { c.region = kLoneSurrogate; }, true, true},
        HeaderFailure{"SecretKeyNotText", [](Request&, Credentials& c) { c.sk = 5; }, false, true},
        HeaderFailure{"SecretKeyWithoutUtf8Form",
                      [](Request&, Credentials& c) { c.sk = kLoneSurrogate; }, true, true},
        HeaderFailure{"AccessKeyNotText", [](Request&, Credentials& c) { c.ak = Array{"AK"}; },
                      false, true}),
    [](const testing::TestParamInfo<HeaderFailure>& info) { return std::string(info.param.name); });

// ---- URL signing -----------------------------------------------------------------------

std::vector<std::string> keys_in_text(const std::string& form) {
  std::vector<std::string> keys;
  std::size_t start = 0;
  // The comparison includes form.size(), so an empty form gives one empty key. For "a=1&b=2" the
  // first round ends at 3 and yields "a", the second starts at 4, ends at 7 and yields "b", and
  // the start of 8 stops the loop.
  while (start <= form.size()) {
    const std::size_t end = std::min(form.find('&', start), form.size());
    // Expects each pair to contain "=", even with an empty value. Otherwise the search would run
    // on to the "=" of a later pair.
    keys.push_back(form.substr(start, form.find('=', start) - start));
    start = end + 1;
  }
  return keys;
}

class UrlSigning : public testing::Test {
 protected:
  ScopedClock clock_{instant_ms(kNoon)};
};

TEST_F(UrlSigning, TranslateQuery) {
  Request request =
      request_of("GET", "/", {}, "", {{"Action", "TranslateText"}, {"Version", "2020-06-01"}});
  const std::string text = SignerV4::sign_url(request, keys());
  // The signed names are sorted, while the returned text below keeps the order in which the keys
  // were added. The list includes its own key but not "X-Signature", which is added after signing.
  EXPECT_EQ(request.query.at("X-SignedQueries").as_string(),
            "Action;Version;X-Algorithm;X-Credential;X-Date;X-NotSignBody;X-SignedHeaders;"
            "X-SignedQueries");
  EXPECT_EQ(keys_in_text(text),
            (std::vector<std::string>{"Action", "Version", "X-Date", "X-NotSignBody",
                                      "X-Credential", "X-Algorithm", "X-SignedHeaders",
                                      "X-SignedQueries", "X-Signature"}));
  // Empty values still appear as "key=", and the slashes and semicolons inside values are
  // percent-encoded as %2F and %3B.
  EXPECT_NE(text.find("&X-Date=" + kNoonTime +
                      "&X-NotSignBody=&X-Credential=AKexample%2F20261228"
                      "%2Fcn-north-1%2Ftranslate%2Frequest&X-Algorithm=HMAC-SHA256&"
                      "X-SignedHeaders=&X-SignedQueries=Action%3BVersion%3B"),
            std::string::npos)
      << text;
  const std::size_t signature = text.rfind("&X-Signature=");
  ASSERT_NE(signature, std::string::npos);
  // 13 is the length of "&X-Signature=", so the rest of the text must be the signature alone.
  EXPECT_TRUE(is_lower_hex(text.substr(signature + 13), 64)) << text;
  EXPECT_EQ(text, platform::url::form_encode(request.query, false));
}

TEST_F(UrlSigning, EmptyQueryAndPath) {
  Request request = request_of("GET", "", {}, "");
  const std::string text = SignerV4::sign_url(request, keys());
  EXPECT_EQ(request.query.at("X-SignedQueries").as_string(),
            "X-Algorithm;X-Credential;X-Date;X-NotSignBody;X-SignedHeaders;X-SignedQueries");
  EXPECT_EQ(request.path, "/");
  // A result of 0 means that the text starts with "X-Date=", with no separator left over from the
  // empty query.
  EXPECT_EQ(text.rfind("X-Date=", 0), 0u);
  EXPECT_TRUE(request.headers.empty());
}

// The order is by character code: "X" is 88, "Z" is 90 and "a" is 97. A lowercase key therefore
// comes last, although it was added first.
TEST_F(UrlSigning, LowerCaseKeySortsAfterXKeys) {
  Request request = request_of("GET", "/", {}, "", {{"action", "x"}, {"Zeta", "1"}});
  SignerV4::sign_url(request, keys());
  EXPECT_EQ(request.query.at("X-SignedQueries").as_string(),
            "X-Algorithm;X-Credential;X-Date;X-NotSignBody;X-SignedHeaders;X-SignedQueries;Zeta;"
            "action");
}

// The canonical text ends in the hash of an empty body although the request has one. That is why
// two requests differing just in their bodies get the same URL text at the same clock time.
TEST_F(UrlSigning, SimpleCanonicalRequestIgnoresBody) {
  Request request = request_of("GET", "", {}, "not hashed", {{"a", "1"}});
  MetaData md;
  EXPECT_EQ(SignerV4::simple_canonical_request_v4(request, md), "GET\n/\na=1\n\n\n\n" + kEmptyHash);
  EXPECT_EQ(request.path, "/");

  Request one = request_of("GET", "/", {}, "body one", {{"a", "1"}});
  Request two = request_of("GET", "/", {}, "body two", {{"a", "1"}});
  EXPECT_EQ(SignerV4::sign_url(one, keys()), SignerV4::sign_url(two, keys()));
}

// Setting an existing key replaces its value where it stands, so the stale date is overwritten but
// stays first in the text.
TEST_F(UrlSigning, PresentKeysKeepTheirPosition) {
  Request request = request_of("GET", "/", {}, "", {{"X-Date", "stale"}, {"a", "1"}});
  const std::string text = SignerV4::sign_url(request, keys());
  EXPECT_EQ(text.rfind("X-Date=" + kNoonTime + "&a=1&X-NotSignBody=", 0), 0u) << text;
}

TEST_F(UrlSigning, SigningAgainListsTheEarlierSignature) {
  Request request = request_of("GET", "/", {}, "", {{"a", "1"}});
  SignerV4::sign_url(request, keys());
  // Copied before the second signing, which overwrites this value in the query.
  const std::string first = request.query.at("X-Signature").as_string();
  SignerV4::sign_url(request, keys());
  EXPECT_EQ(request.query.at("X-SignedQueries").as_string(),
            "X-Algorithm;X-Credential;X-Date;X-NotSignBody;X-Signature;X-SignedHeaders;"
            "X-SignedQueries;a");
  // The clock has not moved, so the difference comes from the earlier signature, which is now one
  // of the signed query fields. Signing a URL twice is thus not the same as signing it once.
  EXPECT_NE(request.query.at("X-Signature").as_string(), first);
  // The caller's key plus the seven that signing sets; the second run adds none.
  EXPECT_EQ(request.query.size(), 8u);
}

struct UrlFailure {
  const char* name;
  void (*spoil)(Request&, Credentials&);
  std::vector<std::string> keys_after;  // the query's keys after the failure
};

class UrlSigningFailure : public UrlSigning, public testing::WithParamInterface<UrlFailure> {};

// The exception type is left open here. The keys left in the query show how far signing got, since
// fields added before the failure are not removed.
TEST_P(UrlSigningFailure, StopsAtTheStepThatUsesTheField) {
  const UrlFailure& c = GetParam();
  Request request = request_of("GET", "/", {}, "", {{"a", "1"}});
  Credentials credentials = keys();
  c.spoil(request, credentials);
  EXPECT_ANY_THROW(SignerV4::sign_url(request, credentials));
  std::vector<std::string> keys_after;
  for (const auto& entry : request.query) keys_after.push_back(entry.first);
  EXPECT_EQ(keys_after, c.keys_after);
}

// In the order in which signing adds them, after the caller's own key. The comparison is by
// position, so a change in the order of the steps shows up here.
const std::vector<std::string> kAllButSignature = {
    "a",           "X-Date",          "X-NotSignBody",  "X-Credential",
    "X-Algorithm", "X-SignedHeaders", "X-SignedQueries"};

// A bad service or region stops signing before any key is added, and a bad access key stops it
// where "X-Credential" would be set. A query value that is not text, or a bad secret, matters just
// at the signature, when the other fields are already in place.
INSTANTIATE_TEST_SUITE_P(
    Fields, UrlSigningFailure,
    testing::Values(
        UrlFailure{"ServiceNotText", [](Request&, Credentials& c) { c.service = 1; }, {"a"}},
        UrlFailure{"RegionNotText", [](Request&, Credentials& c) { c.region = false; }, {"a"}},
        UrlFailure{"AccessKeyNotText",
                   [](Request&, Credentials& c) { c.ak = nullptr; },
                   {"a", "X-Date", "X-NotSignBody"}},
        UrlFailure{"QueryValueNotText", [](Request& r, Credentials&) { r.query.set("a", 1); },
                   kAllButSignature},
        UrlFailure{"SecretKeyNotText", [](Request&, Credentials& c) { c.sk = 1.5; },
                   kAllButSignature}),
    [](const testing::TestParamInfo<UrlFailure>& info) { return std::string(info.param.name); });

}  // namespace
