// Base64 encoders and decoders. Expected values: RFC 4648 section 10, and for the lenient
// decoder the results of python3's base64.urlsafe_b64decode on the same inputs.

#include "platform/base64.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/error.h"

namespace {

using platform::base64::decode_strict;
using platform::base64::decode_urlsafe;
using platform::base64::encode;
using platform::base64::encode_urlsafe;

struct Vector {
  std::string bytes;
  std::string text;
};

const Vector kRfc4648[] = {
    {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
};

TEST(Base64, Rfc4648VectorsEncodeAndDecodeBothWays) {
  for (const auto& v : kRfc4648) {
    EXPECT_EQ(encode(v.bytes), v.text);
    EXPECT_EQ(encode_urlsafe(v.bytes), v.text);
    EXPECT_EQ(decode_strict(v.text), v.bytes);
    EXPECT_EQ(decode_urlsafe(v.text), v.bytes);
  }
}

TEST(Base64, AlphabetsDifferOnlyIn62And63) {
  const std::string bytes("\xfb\xff\xbf", 3);
  EXPECT_EQ(encode(bytes), "+/+/");
  EXPECT_EQ(encode_urlsafe(bytes), "-_-_");
  EXPECT_EQ(encode(std::string("\0\x10\x83", 3)), "ABCD");
}

TEST(Base64, AllByteValuesRoundTrip) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  for (std::size_t n = 0; n <= bytes.size(); n += 37) {
    const std::string part = bytes.substr(0, n);
    EXPECT_EQ(decode_strict(encode(part)), part);
    EXPECT_EQ(decode_urlsafe(encode_urlsafe(part)), part);
  }
}

struct LenientCase {
  const char* text;
  std::string bytes;  // expected result when `error` is null
  const char* error;
};

const LenientCase kLenient[] = {
    {"-_8=", "\xfb\xff", nullptr},       // URL-safe alphabet
    {"+/8=", "\xfb\xff", nullptr},       // standard 62 and 63 accepted as well
    {"Zm 9v\nYmFy", "foobar", nullptr},  // characters outside the alphabet are skipped
    {"Zm9v!Yg==", "foob", nullptr},
    {"=Zm9v", "foo", nullptr},      // "=" before two data characters is skipped
    {"Z=g==", "f", nullptr},
    {"Zm=9v", "foo", nullptr},      // one "=" cannot complete a quad of two
    {"Zg==Zm9v", "f", nullptr},     // completed padding ends the input
    {"Zm8=Zg==", "fo", nullptr},
    {"Zg===", "f", nullptr},
    {"Zg=x=", "f\x0c", nullptr},    // a data character resets the "=" count
    {"====", "", nullptr},
    {"", "", nullptr},
    {"Zg=", "", "Incorrect padding"},
    {"Zm9vYg", "", "Incorrect padding"},
    {"Zm9vYmE", "", "Incorrect padding"},
    {"Z", "",
     "Invalid base64-encoded string: number of data characters (1) cannot be 1 more than a "
     "multiple of 4"},
    {"Zm9vY", "",
     "Invalid base64-encoded string: number of data characters (5) cannot be 1 more than a "
     "multiple of 4"},
    {"Zm9vY=", "",
     "Invalid base64-encoded string: number of data characters (5) cannot be 1 more than a "
     "multiple of 4"},
    {"Zm9v\xc3\xa9", "", "string argument should contain only ASCII characters"},
};

TEST(Base64, LenientUrlsafeDecodeRules) {
  for (const auto& c : kLenient) {
    SCOPED_TRACE(c.text);
    if (!c.error) {
      EXPECT_EQ(decode_urlsafe(c.text), c.bytes);
      continue;
    }
    try {
      decode_urlsafe(c.text);
      ADD_FAILURE() << "decoded without error";
    } catch (const platform::ValueError& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
  }
}

TEST(Base64, StrictDecodeRejectsWhatTheLenientOneSkips) {
  for (const char* text : {"Zm9", "Zm9vY", "Zm9v!Yg=", "Zm 9v", "-_8=", "Z===", "Zg=a", "===="}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(decode_strict(text), platform::ValueError);
  }
}

}  // namespace
