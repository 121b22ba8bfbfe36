// The credential scrambler and the request digest. Scrambled vectors come from an
// independent python3 transcription of the scheme:
//   s = "".join(chr((ord(c) + ord(key[i % len(key)])) % 256) for i, c in enumerate(clear))
//   base64.urlsafe_b64encode(s.encode()).decode()
// MD5 values: RFC 1321 appendix A.5, and coreutils md5sum over the UTF-8 bytes.

#include "src/_crypt.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/base64.h"
#include "platform/error.h"
#include "platform/utf8.h"

namespace {

using trelvo::crypt::decode;
using trelvo::crypt::encode;
using trelvo::crypt::md5;

// A test key of the settings' shape: 21 ASCII letters and digits.
constexpr const char* kKey = "Q7rT2mXw9LpK4sVb8NcZ1";

struct Scrambled {
  std::string clear;
  std::string enc;
};

const Scrambled kVectors[] = {
    {"", ""},
    {"hello", "wrnCnMOew4DCoQ=="},  // every shifted code is 128 or more: two UTF-8 bytes each
    {"z~\x7f", "w4vCtcOx"},
    {"caf\xc3\xa9 \xc3\xbf\xc2\x80", "wrTCmMOYPVJsw5g="},  // characters U+0080..U+00FF
    {"AKLTexampleAccessKey0123456789",  // longer than the key: it starts again at 21
     "wpLCgsK-wqjCl8OlwrnDpMKpwrjDlcKMwpfDlsK7w5XCq8KZw4jDk2HCgmnCpcKIZ8Kjwo_Cr3I="},
};

TEST(Scrambler, EncodesKnownVectorsAndDecodesThemBack) {
  for (const auto& v : kVectors) {
    SCOPED_TRACE(v.clear);
    EXPECT_EQ(encode(v.clear, kKey), v.enc);
    EXPECT_EQ(decode(v.enc, kKey).view(), v.clear);
  }
}

TEST(Scrambler, EveryCharacterBelowU0100RoundTrips) {
  std::u32string all;
  for (char32_t c = 0; c < 0x100; ++c) all.push_back(c);
  const std::string clear = platform::utf8::encode(all);
  EXPECT_EQ(decode(encode(clear, kKey), kKey).view(), clear);
  // The key's length is taken from the key itself.
  EXPECT_EQ(decode(encode(clear, "k"), "k").view(), clear);
}

TEST(Scrambler, CharactersFromU0100ComeBackModulo256) {
  EXPECT_EQ(encode("\xe4\xb8\xad", kKey), "fg==");  // U+4E2D
  EXPECT_EQ(decode("fg==", kKey).view(), "-");       // U+002D
}

TEST(Scrambler, KeyRepeatsFromPosition21) {
  const std::u32string shifted = platform::utf8::decode(
      platform::base64::decode_urlsafe(encode(std::string(22, 'a'), kKey)));
  ASSERT_EQ(shifted.size(), 22u);
  EXPECT_EQ(shifted[21], shifted[0]);
  EXPECT_NE(shifted[20], shifted[0]);
}

TEST(Scrambler, StandardAlphabetInputIsAccepted) {
  // "-" and "_" of the URL-safe form may arrive as "+" and "/".
  const std::string enc = encode("AKLTexampleAccessKey0123456789", kKey);
  std::string standard = enc;
  for (char& c : standard) c = c == '-' ? '+' : c == '_' ? '/' : c;
  ASSERT_NE(standard, enc);
  EXPECT_EQ(decode(standard, kKey).view(), "AKLTexampleAccessKey0123456789");
}

struct BadScrambled {
  const char* what;
  std::string enc;
  std::string key;
};

TEST(Scrambler, DecodeRejectsBadInputWithContext) {
  const BadScrambled cases[] = {
      {"padding removed", "wrnCnMOew4DCoQ", kKey},
      {"one data character too many", "wrnCn", kKey},
      {"non-ASCII input", "wrnC\xc3\xa9nMOe", kKey},
      {"bytes that are not UTF-8", "_w==", kKey},
      {"a lone surrogate's bytes", "7aCA", kKey},
      {"a truncated UTF-8 sequence", "ww==", kKey},
      {"an empty key", "wrnCnMOew4DCoQ==", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      decode(c.enc, c.key);
      ADD_FAILURE() << "decoded without error";
    } catch (const std::exception& e) {
      const std::string report = platform::describe(e);
      EXPECT_NE(report.find("while decoding scrambled text"), std::string::npos) << report;
      EXPECT_TRUE(dynamic_cast<const platform::Error*>(&platform::innermost(e))) << report;
    }
  }
}

TEST(Scrambler, EncodeRejectsAnEmptyKey) {
  EXPECT_THROW(encode("hello", ""), platform::ValueError);
  EXPECT_THROW(encode("", ""), platform::ValueError);
}

TEST(RequestDigest, HashesUtf8BytesAsLowerCaseHex) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"caf\xc3\xa9 \xe4\xb8\xad\xf0\x9f\x98\x80", "a08b2f8f7738cbc6d79d6465014f263e"},
  };
  for (const auto& [text, hex] : cases) EXPECT_EQ(md5(text), hex) << text;
}

TEST(RequestDigest, RejectsTextWithoutUtf8Form) {
  EXPECT_THROW(md5("abc\xed\xa0\x80"), platform::UnicodeError);  // lone surrogate U+D800
  EXPECT_THROW(md5("abc\xff"), platform::UnicodeError);
}

}  // namespace
