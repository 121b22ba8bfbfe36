// The decoding of response bodies by their declared or detected charset, and the
// redaction of URLs for error messages: the parts of the HTTP layer that every platform shares.

#include <gtest/gtest.h>

#include <string>

#include "platform/charset.h"
#include "platform/http_session.h"
#include "support/error_kind.h"

namespace {

using platform::HttpResponse;

using test_support::error_kind;

// One row of the decoding table. The name becomes the last part of the test's name, so it must be
// unique and hold letters, digits or underscores; an empty content_type declares no charset.
struct DecodeCase {
  std::string name;
  std::string content_type;
  std::string body;
  std::string json_text;  // expected UTF-8
};

class ResponseJsonText : public testing::TestWithParam<DecodeCase> {};

TEST_P(ResponseJsonText, DecodesByDeclaredOrDetectedCharset) {
  const HttpResponse response{200, GetParam().body, GetParam().content_type};
  EXPECT_EQ(response.json_text(), GetParam().json_text);
}

using namespace std::string_literals;
// The s suffix keeps the zero bytes: Utf16LeBom is FF FE 7B 00 7D 00, and without the suffix the
// std::string would end after "{". Where there is no byte order mark, the zeros around the first
// ASCII character tell the encodings apart: "[" then zero is little-endian UTF-16, zero then "["
// is big-endian.
INSTANTIATE_TEST_SUITE_P(
    Charsets, ResponseJsonText,
    testing::Values(DecodeCase{"Utf8Declared", "application/json; charset=utf-8", "\"\xC3\xA9\"",
                               "\"\xC3\xA9\""},
                    DecodeCase{"GbkDeclared", "application/json; charset=GBK", "\"\xC4\xE3\"",
                               "\"\xE4\xBD\xA0\""},
                    DecodeCase{"Latin1DeclaredQuoted", "text/plain; charset=\"ISO-8859-1\"",
                               "\"\xE9\"", "\"\xC3\xA9\""},
                    DecodeCase{"JsonWithoutCharsetIsUtf8", "application/json", "\"\xC3\xA9\"",
                               "\"\xC3\xA9\""},
                    DecodeCase{"Utf16LeBom", "", "\xFF\xFE{\0}\0"s, "{}"},
                    DecodeCase{"Utf16BeBom", "text/plain", "\xFE\xFF\0{\0}"s, "{}"},
                    DecodeCase{"Utf16LeNoBom", "", "[\0]\0"s, "[]"},
                    DecodeCase{"Utf16BeNoBom", "", "\0[\0]"s, "[]"},
                    DecodeCase{"Utf32LeBom", "", "\xFF\xFE\0\0[\0\0\0]\0\0\0"s, "[]"},
                    DecodeCase{"Utf32BeNoBom", "", "\0\0\0[\0\0\0]"s, "[]"},
                    DecodeCase{"Utf8BomSkippedWhenDetected", "", "\xEF\xBB\xBF[]", "[]"},
                    DecodeCase{"Utf8BomKeptWhenDeclared", "application/json; charset=utf-8",
                               "\xEF\xBB\xBF[]", "\xEF\xBB\xBF[]"},
                    DecodeCase{"Empty", "", "", ""}),
    [](const auto& info) { return info.param.name; });

// json_text() is strict: one bad sequence fails the whole text, where text() puts in a replacement
// character. In the first row 0xC3 opens a two-byte sequence that "(" cannot continue. The bodies
// of the last two rows are plain "[]", so there the charset name alone must cause the error.
TEST(ResponseJsonTextFailure, InvalidBytesOrUnknownCharsetAreUnicodeErrors) {
  for (const HttpResponse& response : {
           HttpResponse{200, "\"\xC3(\"", "application/json"},
           HttpResponse{200, "\"\xFF\"", ""},
           HttpResponse{200, "\"\xED\xA0\x80\"", "application/json"},      // a lone surrogate
           HttpResponse{200, "[\xE4\xB8", "application/json"},             // truncated at the end
           HttpResponse{200, "\"\xF6\x90\x90\x90\"", "application/json"},  // beyond U+10FFFF
           HttpResponse{200, "\"\xF6\x90\x90\x90\"", "text/plain; charset=UTF-8"},
           HttpResponse{200, "[]", "application/json; charset=no-such-charset"},
           HttpResponse{200, "[]", "application/json; charset=UTF-8//IGNORE"},
       }) {
    EXPECT_EQ(error_kind([&] { response.json_text(); }), "UnicodeError") << response.body;
  }
}

TEST(ResponseText, BadBytesBecomeReplacementCharacters) {
  EXPECT_EQ((HttpResponse{500, "bad \xFF end", ""}.text()), "bad \xEF\xBF\xBD end");
  EXPECT_EQ((HttpResponse{500, "cut \xE4\xB8", "text/plain"}.text()), "cut \xEF\xBF\xBD");
  // 0xF6 cannot begin a UTF-8 character, so it and the 0x90 after it are replaced one by one; the
  // cut-off E4 B8 above is a valid beginning and counts once.
  EXPECT_EQ((HttpResponse{500, "\xF6\x90!", ""}.text()), "\xEF\xBF\xBD\xEF\xBF\xBD!");
  EXPECT_EQ((HttpResponse{500, "\xED\xA0\x80", "text/plain; charset=utf8"}.text()),
            "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  // An unknown charset is no error here, unlike in json_text(), so an error page stays readable.
  EXPECT_EQ((HttpResponse{500, "x\xE9", "text/plain; charset=nonsense"}.text()), "x\xEF\xBF\xBD");
  EXPECT_EQ((HttpResponse{500, "\xE9t\xE9", "text/plain; charset=latin1"}.text()),
            "\xC3\xA9t\xC3\xA9");
  // A bad unit of a two-byte charset is one replacement; the text after it stays aligned.
  using namespace std::string_literals;
  // 00 D8 is the unpaired surrogate U+D800 in little-endian order. The expected text is split into
  // two literals because a hex escape takes in every hex digit after it, and "A" and "B" are hex
  // digits.
  EXPECT_EQ((HttpResponse{500, "\x00\xD8\x41\x00\x42\x00"s, "text/plain; charset=utf-16le"}.text()),
            "\xEF\xBF\xBD"
            "AB");
}

TEST(CharsetFromContentType, FindsTheParameterWhereverItIs) {
  using platform::charset::from_content_type;
  EXPECT_EQ(from_content_type("text/html; charset=GBK"), "GBK");
  // The parameter's name matches in any case, and blanks and either kind of quote around the value
  // are dropped.
  EXPECT_EQ(from_content_type("text/html;CHARSET = 'utf-8' ; q=1"), "utf-8");
  EXPECT_EQ(from_content_type("text/html; format=flowed; charset=\"latin1\""), "latin1");
  EXPECT_EQ(from_content_type("application/json"), std::nullopt);
  // An empty value counts as no charset at all.
  EXPECT_EQ(from_content_type("text/html; charset="), std::nullopt);
  EXPECT_EQ(from_content_type(""), std::nullopt);
}

TEST(RedactedUrl, DropsWhatMayCarryCredentials) {
  using platform::redacted_url;
  EXPECT_EQ(redacted_url("http://h:1/p?X-Credential=AK%2Fx&X-Signature=s"), "http://h:1/p");
  EXPECT_EQ(redacted_url("https://user:secret@h/p#frag"), "https://h/p");
  EXPECT_EQ(redacted_url("https://user:secret@h?q=1"), "https://h");
  // An "@" after the first slash of the path belongs to the path and does not end a user name.
  EXPECT_EQ(redacted_url("http://h/a@b"), "http://h/a@b");
  EXPECT_EQ(redacted_url("not a url?x"), "not a url");
}

}  // namespace
