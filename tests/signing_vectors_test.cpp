// Walks the signing vectors of tests/data/signing (made by tools/reference_signer.py, an
// independent implementation of the signing rules) with the clock fixed at each instant.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "onderacloud/Credentials.h"
#include "onderacloud/auth/SignerV4.h"
#include "onderacloud/util/Util.h"
#include "support/fixed_clock.h"

namespace {

namespace fs = std::filesystem;
using onderacloud::Credentials;
using onderacloud::HeaderMap;
using onderacloud::auth::MetaData;
using onderacloud::auth::SignerV4;
using onderacloud::base::Request;
using onderacloud::util::Util;
using platform::json::Object;
using platform::json::Value;

// Each folder under the vector directory becomes one parameterized test. Its context, request and
// expected JSON are loaded, the clock is pinned, and the request is signed in place, either
// through its headers or through its query string. The test then recomputes the canonical request
// from the signed result and builds the string to sign from that, so the failing check shows at
// which stage the signer departs from the reference. The clock has to be pinned before the signer
// runs.
const fs::path kVectors = fs::path(TRELVO_SOURCE_DIR) / "tests" / "data" / "signing";

std::vector<std::string> vector_names() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(kVectors))
    if (entry.is_directory()) names.push_back(entry.path().filename().string());
  // directory_iterator gives no fixed order, so sorting keeps the order of the tests the same on
  // every machine.
  std::sort(names.begin(), names.end());
  return names;
}

Value read_json(const fs::path& file) {
  // Binary mode keeps the bytes as stored; text mode on Windows would turn CRLF into LF before
  // parsing.
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::ostringstream text;
  text << in.rdbuf();
  return platform::json::parse(text.str());
}

HeaderMap headers_of(const Object& object) {
  HeaderMap headers;
  for (const auto& [name, value] : object) headers.set(name, value.as_string());
  return headers;
}

struct Vector {
  Object context;
  Request request;
  Object expected;
};

Vector load(const std::string& name) {
  const fs::path folder = kVectors / name;
  Vector v{read_json(folder / "context.json").as_object(),
           {},
           read_json(folder / "expected.json").as_object()};
  const Object request = read_json(folder / "request.json").as_object();
  v.request.set_method(request.at("method").as_string());
  v.request.set_path(request.at("path").as_string());
  v.request.set_query(request.at("query").as_object());
  v.request.set_headers(headers_of(request.at("headers").as_object()));
  v.request.set_body(request.at("body").as_string());
  return v;
}

class SigningVector : public testing::TestWithParam<std::string> {};

TEST_P(SigningVector, MatchesTheReferenceSigner) {
  Vector v = load(GetParam());
  const Object& c = v.context;
  SCOPED_TRACE(c.at("description").as_string());
  // The constructor takes service before region, while the credential scope below puts region
  // first.
  const Credentials credentials(c.at("ak"), c.at("sk"), c.at("service"), c.at("region"));
  test_support::ScopedClock clock(test_support::instant_ms(c.at("instant_ms").as_int64()));
  const Object& expected = v.expected;
  Request& request = v.request;

  std::string canonical;
  if (c.at("kind").as_string() == "header") {
    SignerV4::sign(request, credentials);
    EXPECT_EQ(request.headers.at("Authorization"), expected.at("authorization").as_string());
    EXPECT_EQ(request.headers, headers_of(expected.at("headers").as_object()));
    // The canonical stage over the signed request gives the text that was signed.
    Request copy = request;
    MetaData md;
    // Working on the copy leaves the request as signing left it for the path check below.
    canonical = SignerV4::canonical_request_v4(copy, md);
  } else {
    EXPECT_EQ(SignerV4::sign_url(request, credentials), expected.at("signed_query").as_string());
    EXPECT_EQ(request.query, expected.at("query").as_object());
    // What was signed is the query without its signature.
    Request copy = request;
    // Refilling an emptied query carries over every parameter but X-Signature, which can't be part
    // of the text it was computed from.
    copy.query = Object{};
    for (const auto& [key, value] : request.query)
      if (key != "X-Signature") copy.query.set(key, value);
    canonical = SignerV4::simple_canonical_request_v4(copy, MetaData{});
  }
  EXPECT_EQ(request.path, expected.at("path").as_string());
  EXPECT_EQ(canonical, expected.at("canonical_request").as_string());

  const std::string request_time = expected.at("request_time").as_string();
  MetaData md;
  md.set_algorithm("HMAC-SHA256");
  // The scope starts with the first eight characters of the request time: a time beginning
  // 20240310 gives 20240310/region/service/request.
  md.set_credential_scope(request_time.substr(0, 8) + "/" + c.at("region").as_string() + "/" +
                          c.at("service").as_string() + "/request");
  // The hash comes from the recomputed canonical text, not the expected one, so a canonical
  // mismatch makes this check fail as well.
  EXPECT_EQ(SignerV4::string_to_sign_v4(md, request_time, Util::sha256(canonical)),
            expected.at("string_to_sign").as_string());
}

INSTANTIATE_TEST_SUITE_P(Folders, SigningVector, testing::ValuesIn(vector_names()),
                         [](const testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param;
                           // GoogleTest doesn't accept hyphens in parameter names, so a-b becomes
                           // a_b. Two folders that differ only in that character would get the
                           // same name, which GoogleTest rejects.
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
