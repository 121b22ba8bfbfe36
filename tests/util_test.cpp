// The canonical path and query of signing, and the digests signing rests on.

#include "onderacloud/util/Util.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/error.h"

namespace {

using onderacloud::util::Util;
using platform::json::Array;
using platform::json::Object;
using platform::json::Value;

// Strict UTF-8 has no form for surrogates, so code that validates text must refuse these three
// bytes. The tests below pass them as path, query key, query value, digest input and HMAC key.
const char kLoneSurrogate[] = "\xED\xA0\x80";  // U+D800 as kept from a JSON escape

struct UriCase {
  std::string path;
  std::string canonical;
};

class NormUriTest : public testing::TestWithParam<UriCase> {};

// Encoding works byte by byte, so the two bytes of U+00FC become %C3%BC. The input is taken as raw
// text: the '%' of "/%41" is itself encoded to %25, not read as an escape for 'A'. Double slashes
// and ".." stay as they are.
TEST_P(NormUriTest, EncodesOnceKeepingSlashes) {
  EXPECT_EQ(Util::norm_uri(GetParam().path), GetParam().canonical);
}

INSTANTIATE_TEST_SUITE_P(
    Table, NormUriTest,
    testing::Values(UriCase{"/", "/"}, UriCase{"", ""}, UriCase{"/a b/\xC3\xBC", "/a%20b/%C3%BC"},
                    UriCase{"/x+y", "/x%2By"}, UriCase{"/%41", "/%2541"},
                    UriCase{"/a~b_c-d.e", "/a~b_c-d.e"}, UriCase{"/a?b=c&d", "/a%3Fb%3Dc%26d"},
                    UriCase{"/a//b/../c", "/a//b/../c"}, UriCase{std::string("/\0/", 3), "/%00/"}));

struct QueryCase {
  // Becomes the suffix of the test's name, so it must be unique and hold only letters and digits.
  const char* name;
  Object params;
  std::string canonical;
};

class NormQueryTest : public testing::TestWithParam<QueryCase> {};

// Keys are ordered before they are encoded: "~" (0x7E) comes before U+00E9, although the encoded
// "%C3%A9" would sort first. A list gives one pair per element in its own order, so an empty list
// gives none, while an empty text still gives "a=".
TEST_P(NormQueryTest, SortsByCodePointAndEncodes) {
  EXPECT_EQ(Util::norm_query(GetParam().params), GetParam().canonical);
}

INSTANTIATE_TEST_SUITE_P(
    Table, NormQueryTest,
    testing::Values(
        QueryCase{"Empty", {}, ""},
        QueryCase{"SortedNotInsertionOrder",
                  {{"Version", "2020-06-01"}, {"Action", "TranslateText"}},
                  "Action=TranslateText&Version=2020-06-01"},
        QueryCase{"ListKeepsElementOrderAndSpaceIsPercent20",
                  {{"b", Array{"2", "1"}}, {"a", "x y"}},
                  "a=x%20y&b=2&b=1"},
        QueryCase{"EmptyListAddsNothing", {{"a", Array{}}, {"b", "1"}}, "b=1"},
        QueryCase{"OnlyEmptyList", {{"a", Array{}}}, ""},
        QueryCase{"EmptyValue", {{"a", ""}}, "a="},
        QueryCase{"NoExtraSafeCharacters", {{"k", "a/b+c=d&e*f~g"}}, "k=a%2Fb%2Bc%3Dd%26e%2Af~g"},
        QueryCase{"DigitsUpperUnderscoreLower",
                  {{"a", "1"}, {"B", "2"}, {"X-Date", "3"}, {"_", "4"}, {"9", "5"}},
                  "9=5&B=2&X-Date=3&_=4&a=1"},
        QueryCase{"CodePointOrderNotEncodedOrder", {{"\xC3\xA9", "1"}, {"~", "2"}}, "~=2&%C3%A9=1"},
        QueryCase{"BeyondTheBasicPlane",
                  {{"\xF0\x9F\x98\x80", "\xEF\xBF\xBD"}},
                  "%F0%9F%98%80=%EF%BF%BD"}),
    [](const testing::TestParamInfo<QueryCase>& info) { return std::string(info.param.name); });

// The message names the key and the kind of the value at fault. Inside a list that is the
// element's kind: {"ok", 2} reports "number", and only a list within a list reports "array". The
// valid pair "a" shows that the right key is named.
TEST(NormQuery, RejectsValuesThatAreNotTextNamingTheirKind) {
  const std::pair<Value, const char*> not_text[] = {
      {Value(1), "number"},
      {Value(1.5), "number"},
      {Value(true), "boolean"},
      {Value(nullptr), "null"},
      {Value(Object{{"a", "b"}}), "object"},
      {Value(Array{"ok", 2}), "number"},
      {Value(Array{Value(Array{"nested"})}), "array"},
  };
  for (const auto& [value, kind] : not_text) {
    try {
      Util::norm_query({{"a", "1"}, {"k", value}});
      // Records the failure without leaving the test, so the remaining kinds are still checked.
      ADD_FAILURE() << kind;
    } catch (const platform::TypeError& e) {
      EXPECT_EQ(e.what(),
                std::string("query value of 'k' must be text or an array of texts, not ") + kind);
    }
  }
}

// A key is validated just as a value is, and a path too.
TEST(NormQuery, RejectsTextWithoutUtf8Form) {
  EXPECT_THROW(Util::norm_query({{"k", kLoneSurrogate}}), platform::UnicodeError);
  EXPECT_THROW(Util::norm_query({{kLoneSurrogate, "v"}}), platform::UnicodeError);
  EXPECT_THROW(Util::norm_uri(std::string("/") + kLoneSurrogate), platform::UnicodeError);
}

TEST(Digests, Sha256HexOfUtf8Bytes) {
  // FIPS 180-4 digest of empty input.
  EXPECT_EQ(Util::sha256(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // "\u00e9" is hashed as the two bytes 0xC3 0xA9 (python3: hashlib.sha256("\u00e9".encode())).
  EXPECT_EQ(Util::sha256("\xC3\xA9"),
            "4a99557e4033c3539de2eb65472017cad5f9557f7a0625a09f1c3f6e2ba69c4c");
  // Text is validated before hashing, so bad UTF-8 gives an error and no digest.
  EXPECT_THROW(Util::sha256(kLoneSurrogate), platform::UnicodeError);
}

TEST(Digests, HmacSha256RawBytes) {
  // RFC 4231 test case 2.
  EXPECT_EQ(Util::to_hex(Util::hmac_sha256("Jefe", "what do ya want for nothing?")),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  // HMAC fills a key up to its 64-byte block and hashes a longer one first. The lengths 0, 16 and
  // 100 cover both ways, and the result stays 32 raw bytes.
  for (const std::string& key : {std::string(), std::string(16, '\x01'), std::string(100, 'k')})
    EXPECT_EQ(Util::hmac_sha256(key, "message").size(), 32u) << key.size();
  // The key is bytes: not validated as text.
  EXPECT_EQ(Util::hmac_sha256(kLoneSurrogate, "m").size(), 32u);
  // The message, unlike the key, is validated as text.
  EXPECT_THROW(Util::hmac_sha256("key", kLoneSurrogate), platform::UnicodeError);
}

TEST(Digests, ToHexLowerCaseTwoDigitsPerByte) {
  // The explicit length 3 is needed because the first byte is NUL. The bytes 0x00 and 0x0f must
  // keep their leading zeros.
  EXPECT_EQ(Util::to_hex(std::string("\x00\x0f\xa0", 3)), "000fa0");
  EXPECT_EQ(Util::to_hex(""), "");
  // 0xff is negative where char is signed; a sign-extended byte would print more than two digits
  // and break the size of 64.
  EXPECT_EQ(Util::to_hex(std::string(32, '\xff')).size(), 64u);
}

}  // namespace
