// The service description records, the version text and the constant vocabulary.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <set>
#include <string>

#include "onderacloud/ApiInfo.h"
#include "onderacloud/Credentials.h"
#include "onderacloud/ServiceInfo.h"
#include "onderacloud/VERSION.h"
#include "onderacloud/const/Const.h"

namespace {

using onderacloud::ApiInfo;
using onderacloud::Credentials;
using onderacloud::HeaderMap;
using onderacloud::ServiceInfo;
namespace consts = onderacloud::consts;

TEST(ApiInfoText, MethodAndPathOnly) {
  // Query and header are filled in so that the check below proves they stay out of the text form.
  const ApiInfo post("POST", "/", {{"Action", "TranslateText"}}, {}, {{"X-A", "1"}});
  EXPECT_EQ(post.str(), "method: POST, path: /");
  // The count is 8 for "method: ", 4 for "POST", 8 for ", path: " and 1 for the slash.
  EXPECT_EQ(post.str().size(), 21u);

  const ApiInfo empty_path("GET", "", {}, {}, {});
  // An empty path adds nothing, so the text ends in the space after the colon.
  EXPECT_EQ(empty_path.str(), "method: GET, path: ");
}

TEST(ApiInfoFields, KeepTheCallersOrder) {
  const ApiInfo api("POST", "/", {{"Version", "2020-06-01"}, {"Action", "TranslateText"}}, {},
                    {{"B", "2"}, {"A", "1"}});
  ASSERT_EQ(api.query.size(), 2u);
  // Sorting would put "Action" first here, and "A" first among the headers, so these checks tell
  // insertion order from sorted order.
  EXPECT_EQ(api.query.begin()->first, "Version");
  EXPECT_EQ(api.header.begin()->first, "B");
}

TEST(ServiceInfoScheme, DefaultsToHttp) {
  auto credentials = std::make_shared<Credentials>("ak", "sk", "translate", "cn-north-1");
  // The scheme is the optional sixth argument; leaving it out gives "http".
  const ServiceInfo plain("open.example.test", {}, credentials, 8, 8);
  EXPECT_EQ(plain.scheme, "http");
  const ServiceInfo tls("open.example.test", {}, credentials, 8, 8, "https");
  EXPECT_EQ(tls.scheme, "https");
}

TEST(ServiceInfoCredentials, SharedNotCopied) {
  auto credentials = std::make_shared<Credentials>("old-ak", "the-sk", "translate", "cn-north-1");
  const ServiceInfo info("open.example.test", HeaderMap{{"Content-Type", "application/json"}},
                         credentials, 8, 8);
  // The key changes after the ServiceInfo was built. The new value shows through info only because
  // both hold the same Credentials object.
  credentials->set_ak("new-ak");

  EXPECT_EQ(info.credentials.get(), credentials.get());
  EXPECT_EQ(info.credentials->ak.as_string(), "new-ak");
  EXPECT_EQ(info.credentials->sk.as_string(), "the-sk");
  EXPECT_EQ(info.credentials->service.as_string(), "translate");
  EXPECT_EQ(info.credentials->region.as_string(), "cn-north-1");

  // The same in the other direction: a change made through info reaches the caller's pointer, and
  // the earlier change to ak stays.
  info.credentials->set_sk("new-sk");
  EXPECT_EQ(credentials->sk.as_string(), "new-sk");
  EXPECT_EQ(credentials->ak.as_string(), "new-ak");
}

TEST(CredentialsFields, StoredUnchecked) {
  // Non-text values are kept as given; signing is where they fail.
  const Credentials credentials(nullptr, 5, "", platform::json::Array{});
  EXPECT_TRUE(credentials.ak.is_null());
  EXPECT_TRUE(credentials.sk.is_integer());
  EXPECT_EQ(credentials.service.as_string(), "");
  EXPECT_TRUE(credentials.region.is_array());
}

TEST(Version, Text) { EXPECT_STREQ(onderacloud::VERSION, "v1.0.11"); }

TEST(Vocabulary, LetterRunesHoldEachLetterOnceLowerCaseFirst) {
  const std::string runes(consts::LETTER_RUNES);
  ASSERT_EQ(runes.size(), 52u);
  // A set drops duplicates, so 52 entries out of 52 characters means that no letter is repeated.
  EXPECT_EQ(std::set<char>(runes.begin(), runes.end()).size(), 52u);
  EXPECT_EQ(runes.substr(0, 26), "abcdefghijklmnopqrstuvwxyz");
  EXPECT_EQ(runes.substr(26), "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
}

TEST(Vocabulary, Values) {
  EXPECT_EQ(consts::FORMAT_ORIGINAL, consts::FILE_TYPE_IMAGE);
  // Wrapping the region in std::string gives the + something it can append to; the inner name is
  // the public one followed by "-inner".
  EXPECT_EQ(consts::INNER_REGION_CN_NORTH1, std::string(consts::REGION_CN_NORTH1) + "-inner");
  EXPECT_EQ(consts::INNER_REGION_US_EAST1, std::string(consts::REGION_US_EAST1) + "-inner");
  EXPECT_EQ(consts::INNER_REGION_AP_SINGAPORE1,
            std::string(consts::REGION_AP_SINGAPORE1) + "-inner");
  EXPECT_EQ(consts::HTTP, "http");
  EXPECT_EQ(consts::HTTPS, "https");
  // The %s marks stay in the constants as plain characters, to be filled in by printf-style
  // formatting as in the next test.
  EXPECT_EQ(consts::RESOURCE_STREAM_TYPE_FORMAT, "trn:vod:::stream_type/%s");
  EXPECT_EQ(consts::RESOURCE_SPACE_FORMAT, "trn:vod:%s:*:space/%s");
  EXPECT_EQ(consts::STAR, "*");
}

TEST(Vocabulary, ResourceFormatFillsInPlace) {
  char filled[64];
  // snprintf reads the format up to a NUL, so the constant's data() has to be NUL-terminated. The
  // result has 25 characters and fits the 64-byte buffer with its own terminator.
  std::snprintf(filled, sizeof filled, consts::RESOURCE_VIDEO_FORMAT.data(), "v0abc");
  EXPECT_STREQ(filled, "trn:vod::*:video_id/v0abc");
}

}  // namespace
