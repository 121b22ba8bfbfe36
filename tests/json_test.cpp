// The JSON value, reader, writer and UTF-8 helpers. Expected texts are python3's
// json.dumps(json.loads(...)) of the same input (checked by hand with python 3.11).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "platform/json.h"
#include "platform/utf8.h"

namespace json = platform::json;
namespace utf8 = platform::utf8;

namespace {

// Pins the JSON library's behaviour to exact texts. Two helpers carry the table-driven cases: one
// parses an input and writes it back, the other turns a parse failure into its message, so both
// kinds of case come down to comparing two strings. The remaining tests build values directly to
// reach what text alone cannot show: accessor type checks, member order, writer hooks, depth
// limits and output far longer than a typical buffer. The last group checks the UTF-8 helpers,
// which keep lone surrogates as three-byte sequences until strict validation is asked for.
std::string roundtrip(std::string_view text, json::WriteOptions options = {}) {
  return json::write(json::parse(text), options);
}

// The DecodeError message for `text`, or "" when it parses.
std::string decode_error(std::string_view text) {
  try {
    json::parse(text);
  } catch (const json::DecodeError& e) {
    // Only DecodeError is turned into text. Any other exception leaves the helper and fails the
    // calling test, so a wrong error type cannot pass as a message.
    return e.what();
  }
  return "";
}

struct Case {
  const char* input;
  const char* expected;
};

class RoundTrip : public ::testing::TestWithParam<Case> {};

TEST_P(RoundTrip, WritesWhatPythonWrites) {
  EXPECT_EQ(roundtrip(GetParam().input), GetParam().expected) << GetParam().input;
}

INSTANTIATE_TEST_SUITE_P(Escapes, RoundTrip, ::testing::Values(
  Case{R"("a\"b\\c\/d")", R"("a\"b\\c/d")"},
  Case{R"("\b\f\n\r\t")", R"("\b\f\n\r\t")"},
  Case{R"("\u0000\u001f\u007f")", R"("\u0000\u001f\u007f")"},
  Case{"\"\x7f\"", R"("\u007f")"},
  Case{"\"caf\xc3\xa9 \xe4\xb8\xad\"", R"("caf\u00e9 \u4e2d")"},
  Case{"\"\xf0\x9f\x98\x80\"", R"("\ud83d\ude00")"},
  Case{R"("\uD83D\uDE00")", R"("\ud83d\ude00")"},
  Case{R"("\u00E9\u00e9")", R"("\u00e9\u00e9")"},
  Case{R"("\ud800")", R"("\ud800")"},
  Case{R"("\udc00\ud800")", R"("\udc00\ud800")"},
  Case{R"("\ud800\u0041")", R"("\ud800A")"},
  Case{R"("\ud800\ud800\udc00")", R"("\ud800\ud800\udc00")"},
  Case{"\"\xef\xbb\xbf\"", R"("\ufeff")"}));

// Whether a number has a fraction or exponent decides its kind: -0 is an integer and loses its
// sign, while -0.0 is a double and keeps it. Doubles out of range become Infinity or zero instead
// of errors. 2.4703282292062328e-324 lies just above half the smallest double, so it rounds up to
// 5e-324. The integer cases sit on both sides of the 64-bit limit.
INSTANTIATE_TEST_SUITE_P(Numbers, RoundTrip, ::testing::Values(
  Case{"1e2", "100.0"},
  Case{"1.10", "1.1"},
  Case{"-0", "0"},
  Case{"-0.0", "-0.0"},
  Case{"0e0", "0.0"},
  Case{"1E+2", "100.0"},
  Case{"1e400", "Infinity"},
  Case{"-1e400", "-Infinity"},
  Case{"1e-400", "0.0"},
  Case{"-1e-400", "-0.0"},
  Case{"123.456e-789", "0.0"},
  Case{"0.4e006699999999999999999999999999999999", "Infinity"},
  Case{"5e-324", "5e-324"},
  Case{"2.4703282292062328e-324", "5e-324"},
  Case{"1.7976931348623157e308", "1.7976931348623157e+308"},
  Case{"9223372036854775807", "9223372036854775807"},
  Case{"-9223372036854775808", "-9223372036854775808"},
  Case{"9223372036854775808", "9223372036854775808"},
  Case{"-123456789012345678901234567890", "-123456789012345678901234567890"},
  Case{"[NaN, Infinity, -Infinity]", "[NaN, Infinity, -Infinity]"}));

// A repeated key replaces the whole earlier value without merging: the second "x" discards the 1.
// The key stays where it first appeared, so "a" is still written before "b".
INSTANTIATE_TEST_SUITE_P(Structure, RoundTrip, ::testing::Values(
  Case{" \t\r\n[ 1 ,\n2 ] \n", "[1, 2]"},
  Case{R"({"a":{"b":[]},"c":{}})", R"({"a": {"b": []}, "c": {}})"},
  Case{"[null,true,false]", "[null, true, false]"},
  Case{R"({"a": 1, "b": 2, "a": 3})", R"({"a": 3, "b": 2})"},
  Case{R"({"x": 1, "x": {"y": 1, "y": 2}})", R"({"x": {"y": 2}})"}));

class ReadError : public ::testing::TestWithParam<Case> {};

// An input that unexpectedly parses yields "", which matches no row, since each expected message
// is non-empty.
TEST_P(ReadError, SaysWhatAndWhere) {
  EXPECT_EQ(decode_error(GetParam().input), GetParam().expected) << GetParam().input;
}

// Lines and columns start at 1, char at 0, and all count code points, not bytes. In the "[1]\n\n
// ]" case the stray bracket is char 7, but its column restarts after the second newline and is 3.
// A number ends where its grammar stops, so "01" reads as 0 followed by extra data at char 1. An
// unterminated string is reported at its opening quote, not at the end of the input.
INSTANTIATE_TEST_SUITE_P(Syntax, ReadError, ::testing::Values(
  Case{"", "Expecting value: line 1 column 1 (char 0)"},
  Case{"[1,]", "Expecting value: line 1 column 4 (char 3)"},
  Case{R"({"a":1,})", "Expecting property name enclosed in double quotes: line 1 column 8 (char 7)"},
  Case{R"({"a" 1})", "Expecting ':' delimiter: line 1 column 6 (char 5)"},
  Case{"[1 2]", "Expecting ',' delimiter: line 1 column 4 (char 3)"},
  Case{"1 x", "Extra data: line 1 column 3 (char 2)"},
  Case{"[1]\n\n  ]", "Extra data: line 3 column 3 (char 7)"},
  Case{"\"\xc3\xa9\" x", "Extra data: line 1 column 5 (char 4)"},
  Case{"01", "Extra data: line 1 column 2 (char 1)"},
  Case{"1.", "Extra data: line 1 column 2 (char 1)"},
  Case{"-", "Expecting value: line 1 column 1 (char 0)"},
  Case{"nul", "Expecting value: line 1 column 1 (char 0)"},
  Case{"-Inf", "Expecting value: line 1 column 1 (char 0)"},
  Case{"\"abc", "Unterminated string starting at: line 1 column 1 (char 0)"},
  Case{"\"a\tb\"", "Invalid control character at: line 1 column 3 (char 2)"},
  Case{R"("\x")", "Invalid \\escape: line 1 column 2 (char 1)"},
  Case{R"("\u12")", "Invalid \\uXXXX escape: line 1 column 3 (char 2)"},
  Case{R"("\ud800\u12x4")", "Invalid \\uXXXX escape: line 1 column 9 (char 8)"}));

// These messages give a byte offset, and it is that of the sequence's first byte even when the
// message names a later one: for e0 80 80 the byte named is 0x80 but the offset is 1. The rows
// cover overlong forms, surrogates, values above U+10FFFF and cut-off sequences.
INSTANTIATE_TEST_SUITE_P(Encoding, ReadError, ::testing::Values(
  Case{"\xef\xbb\xbf{}", "Unexpected UTF-8 BOM (decode using utf-8-sig): line 1 column 1 (char 0)"},
  Case{"\"\xc0\x80\"", "Invalid UTF-8 (invalid start byte 0xc0) at byte 1"},
  Case{"\"\xe0\x80\x80\"", "Invalid UTF-8 (invalid continuation byte 0x80) at byte 1"},
  Case{"\"\xed\xa0\x80\"", "Invalid UTF-8 (encoded surrogate) at byte 1"},
  Case{"\"\xf4\x90\x80\x80\"", "Invalid UTF-8 (invalid continuation byte 0x90) at byte 1"},
  Case{"\"\xf5\x80\x80\x80\"", "Invalid UTF-8 (invalid start byte 0xf5) at byte 1"},
  Case{"\"\xe2\x82", "Invalid UTF-8 (truncated sequence) at byte 1"},
  // Not UTF-8 is reported before the syntax error that comes first.
  Case{"[,\"\xff\"]", "Invalid UTF-8 (invalid start byte 0xff) at byte 3"},
  Case{"\xff", "Invalid UTF-8 (invalid start byte 0xff) at byte 0"}));

TEST(ReadError, PositionIsTheByteOffset) {
  try {
    json::parse("\"\xc3\xa9\" x");
    FAIL();
  } catch (const json::DecodeError& e) {
    // The é takes two bytes, so x is at byte 5 although the message for the same input says char
    // 4. Callers must not mix the two.
    EXPECT_EQ(e.position(), 5u);
    EXPECT_EQ(e.kind(), "JSONDecodeError");
  }
}

std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(Depth, LimitIsExact) {
  EXPECT_NO_THROW(json::parse(nested_arrays(json::kMaxDepth)));
  // The innermost allowed bracket has index 899, so the first one over the limit is char 900,
  // column 901.
  EXPECT_EQ(decode_error(nested_arrays(json::kMaxDepth + 1)),
            "Nesting deeper than 900 levels: line 1 column 901 (char 900)");
  std::string objects;
  // The <= makes one more opening than the limit allows, matching the kMaxDepth + 1 closing
  // braces. The text is otherwise well formed, so depth is the only reason to refuse it.
  for (int i = 0; i <= json::kMaxDepth; ++i) objects += "{\"k\":";
  EXPECT_NE(decode_error(objects + "1" + std::string(json::kMaxDepth + 1, '}')), "");
}

TEST(Depth, HundredThousandOpenBracketsFailCleanly) {
  EXPECT_NE(decode_error(std::string(100000, '[')), "");
  std::string mixed;
  // Alternating objects and arrays gives 100000 levels, which shows that both kinds count towards
  // one nesting depth.
  for (int i = 0; i < 50000; ++i) mixed += "{\"a\":[";
  EXPECT_NE(decode_error(mixed), "");
}

TEST(Depth, WriterRefusesTooDeepValues) {
  // The starting array is already one level, so kMaxDepth wraps give kMaxDepth + 1. Moving at each
  // step avoids copying the whole nest again on every turn.
  json::Value deep = json::Array{};
  for (int i = 0; i < json::kMaxDepth; ++i) {
    json::Array outer;
    outer.push_back(std::move(deep));
    deep = std::move(outer);
  }
  EXPECT_THROW(json::write(deep), platform::ValueError);
}

TEST(Value, IntegersOfAnyLengthStayExact) {
  const std::string big = "-123456789012345678901234567890123456789";
  const json::Value v = json::parse(big);
  EXPECT_TRUE(v.is_integer());
  EXPECT_EQ(v.integer_decimal(), big);
  // The value is an integer but does not fit 64 bits, so as_int64 throws where integer_decimal
  // still gives every digit.
  EXPECT_THROW(v.as_int64(), platform::TypeError);
  EXPECT_EQ(json::parse("-0").as_int64(), 0);
  // An integer built from digits equals the same one built from an int, so the route of
  // construction does not show. The digits must be in canonical form: a stray letter or leading
  // zeros is a ValueError.
  EXPECT_EQ(json::Value(json::BigInteger{"42"}), json::Value(42));
  EXPECT_EQ(json::Value(json::BigInteger{"-9223372036854775808"}).as_int64(),
            std::numeric_limits<std::int64_t>::min());
  EXPECT_THROW(json::Value(json::BigInteger{"12a"}), platform::ValueError);
  EXPECT_THROW(json::Value(json::BigInteger{"007"}), platform::ValueError);
}

TEST(Value, AccessorsNameExpectedAndActualKindsInJsonTerms) {
  const auto as_string = [](const json::Value& v) { v.as_string(); };
  struct Expectation {
    json::Value value;
    std::function<void(const json::Value&)> access;
    std::string message;
  };
  // Integers and doubles are both called "number" in the "got" part, so the "expected" part has to
  // tell them apart. A null Custom pointer counts as null, not as a custom record.
  const Expectation table[] = {
      {json::Value(1), as_string, "expected text, got number"},
      {json::Value(), as_string, "expected text, got null"},
      {json::Value(1.5), as_string, "expected text, got number"},
      {json::Value(true), as_string, "expected text, got boolean"},
      {json::Value(json::Array{}), as_string, "expected text, got array"},
      {json::Value(json::Object{}), as_string, "expected text, got object"},
      {json::Value(std::shared_ptr<const json::Custom>()), as_string, "expected text, got null"},
      {json::Value("x"), [](const json::Value& v) { v.as_bool(); }, "expected boolean, got text"},
      {json::Value(1.5), [](const json::Value& v) { v.as_int64(); },
       "expected whole number, got number"},
      {json::Value(1), [](const json::Value& v) { v.as_double(); },
       "expected number with a fraction or exponent, got number"},
      {json::Value(json::Object{}), [](const json::Value& v) { v.as_array(); },
       "expected array, got object"},
      {json::Value(json::Array{}), [](const json::Value& v) { v.as_object(); },
       "expected object, got array"},
  };
  for (const auto& [value, access, message] : table) {
    try {
      access(value);
      // ADD_FAILURE lets the loop go on to the remaining rows, where FAIL would leave the test at
      // the first one.
      ADD_FAILURE() << message;
    } catch (const platform::TypeError& e) {
      EXPECT_EQ(e.what(), message);
    }
  }
  EXPECT_THROW(json::Value(1).as_double(), platform::TypeError);
  // Accessors do not convert: 1.0 is refused as an integer even though its fraction is zero, and
  // true does not count as 1.
  EXPECT_THROW(json::Value(1.0).as_int64(), platform::TypeError);
  EXPECT_THROW(json::Value(true).as_int64(), platform::TypeError);
  EXPECT_THROW(json::Value("x").as_object(), platform::TypeError);
}

TEST(Value, DuplicateMemberKeepsFirstPositionAndLastValue) {
  const json::Value v = json::parse(R"({"b": 1, "a": 2, "b": 3})");
  const auto& members = v.as_object();
  // ASSERT stops the test here on a wrong size, so begin() is not dereferenced on an empty object.
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members.begin()->first, "b");
  EXPECT_EQ(members.at("b"), json::Value(3));
}

TEST(Value, EqualityIsStructuralAndNaNIsUnequal) {
  EXPECT_EQ(json::parse(R"({"a": [1, "x", null]})"), json::parse(R"({"a":[1,"x",null]})"));
  // Member order is part of equality, so the same members in another order compare unequal. The
  // kind of number counts too, which keeps 1 and 1.0 apart.
  EXPECT_NE(json::parse(R"({"a": 1, "b": 2})"), json::parse(R"({"b": 2, "a": 1})"));
  EXPECT_NE(json::parse("1"), json::parse("1.0"));
  EXPECT_NE(json::parse("NaN"), json::parse("NaN"));
}

TEST(Value, ManyMembersStayInOrder) {
  std::string text = "{";
  // Keys repeat after 4000, so i from 4000 to 4999 overwrites k0 to k999 in place. k10 is set to
  // 10 and later to 4010, while k3999 is set once and stays last.
  for (int i = 0; i < 5000; ++i) text += (i ? ", \"k" : "\"k") + std::to_string(i % 4000) + "\": " + std::to_string(i);
  text += "}";
  const json::Value v = json::parse(text);
  ASSERT_EQ(v.as_object().size(), 4000u);
  EXPECT_EQ(v.as_object().at("k10").as_int64(), 4010);
  EXPECT_EQ(v.as_object().at("k3999").as_int64(), 3999);
  EXPECT_EQ((v.as_object().begin() + 3999)->first, "k3999");
}

TEST(Writer, SortKeysUsesCodePointOrderEverywhere) {
  json::WriteOptions sorted;
  sorted.sort_keys = true;
  // U+FFFF (EF BF BF) sorts before U+10000 (F0 ...), and a lone surrogate before U+E000.
  EXPECT_EQ(roundtrip(R"({"b": {"z": 1, "y": 2}, "a": [{"d": 1, "c": 2}], "B": 0})", sorted),
            R"({"B": 0, "a": [{"c": 2, "d": 1}], "b": {"y": 2, "z": 1}})");
  EXPECT_EQ(roundtrip(R"({"\ud83d\ude00": 1, "\uffff": 2, "\ue000": 3, "\ud800": 4, "\u00e9": 5})", sorted),
            R"({"\u00e9": 5, "\ud800": 4, "\ue000": 3, "\uffff": 2, "\ud83d\ude00": 1})");
}

struct Token : json::Custom {
  std::string type_name() const override { return "SecurityToken2"; }
};

TEST(Writer, HookWritesWhatItReturns) {
  const auto token = std::make_shared<const Token>();
  const json::Value value = json::Object{{"token", json::Value(token)}, {"n", 1}};
  json::WriteOptions options;
  options.sort_keys = true;
  options.hook = [](const json::Value& v) -> json::Value {
    // The members are returned unsorted on purpose: the expected text has them in order, so
    // sort_keys must also apply to what a hook returns.
    return json::Object{{"type", v.type_name()}, {"b", 2}, {"a", 1}};
  };
  EXPECT_EQ(json::write(value, options),
            R"({"n": 1, "token": {"a": 1, "b": 2, "type": "SecurityToken2"}})");
}

TEST(Writer, UnwritableRecordsAreTypeErrors) {
  const json::Value value = json::Array{json::Value(std::make_shared<const Token>())};
  const std::string message = "Object of type SecurityToken2 is not JSON serializable";
  json::WriteOptions refusing;
  // The body has no return statement, so without the explicit return type the lambda would be void
  // and would not fit the hook. It leaves through the exception that unwritable throws.
  refusing.hook = [](const json::Value& v) -> json::Value { json::unwritable(v); };
  // Having no hook and having a hook that refuses must give the same message.
  for (const auto& options : {json::WriteOptions{}, refusing}) {
    try {
      json::write(value, options);
      ADD_FAILURE();
    } catch (const platform::TypeError& e) {
      EXPECT_EQ(e.what(), message);
    }
  }
}

TEST(Writer, HookThatNeverSettlesIsAnError) {
  json::WriteOptions options;
  // The hook hands back the very record it was asked to replace, so the writer has to give up with
  // an error instead of asking forever.
  options.hook = [](const json::Value& v) { return v; };
  EXPECT_THROW(json::write(json::Value(std::make_shared<const Token>()), options),
               platform::ValueError);
}

// The escaped form of `text`, one code point at a time, as a plain reference.
std::string reference_string(const std::string& text) {
  std::string out = "\"";
  // The longest escape is a surrogate pair of 12 characters plus the terminating NUL, which fits
  // in 16.
  char escape[16];
  for (char32_t cp : utf8::decode(text)) {
    if (cp == '"' || cp == '\\') {
      out += '\\';
      out += static_cast<char>(cp);
    } else if (cp == '\n') {
      out += "\\n";
    } else if (cp >= 0x20 && cp < 0x7F) {
      out += static_cast<char>(cp);
    } else if (cp < 0x10000) {
      // Lone surrogates also take this branch, since they lie below 0x10000, and come out as a
      // single escape.
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(cp));
      out += escape;
    } else {
      const unsigned offset = static_cast<unsigned>(cp) - 0x10000;
      std::snprintf(escape, sizeof escape, "\\u%04x\\u%04x", 0xD800 + (offset >> 10),
                    0xDC00 + (offset & 0x3FF));
      out += escape;
    }
  }
  return out + "\"";
}

TEST(Writer, LongTextsCrossEveryBufferBoundaryIntact) {
  // Fragments of 1 to 7 bytes that become 2 to 12 output bytes, in a cycle of 27 input and
  // 57 output bytes, prime to the writer's slice and stage sizes, so that boundaries fall
  // everywhere.
  const std::string pieces[] = {"abcdefg", "\"", "\xc3\xa9", "\n", "\xe4\xb8\xad", "\x01",
                                "\xf0\x9f\x98\x80", "\xed\xa0\x80", "xyz/", "\x7f"};
  std::string text;
  // 7 and 10 share no factor, so each run of ten steps uses every piece once, in the order 0, 7,
  // 4, 1, 8, 5, 2, 9, 6, 3.
  for (std::size_t i = 0; text.size() < 300000; ++i) text += pieces[(i * 7) % 10];
  EXPECT_EQ(json::write(json::Value(text)), reference_string(text));

  json::Array many;
  std::string expected = "[";
  for (int i = 0; i < 3000; ++i) {
    std::string item;
    for (int j = 0; j < i % 90; ++j) item += pieces[(i + j * 3) % 10];
    // Every third element is a number, which breaks up the run of strings. The strings that are
    // kept have 1 to 89 pieces, because i % 90 is 0 only when i is also a multiple of 3.
    if (i % 3 == 0)
      many.emplace_back(i);
    else
      many.emplace_back(item);
  }
  // Each element is written alone and joined by hand, so the large write is compared with many
  // small ones.
  for (std::size_t i = 0; i < many.size(); ++i)
    expected += (i ? ", " : "") + json::write(many[i]);
  expected += "]";
  const std::string written = json::write(json::Value(many));
  EXPECT_EQ(written, expected);
  EXPECT_EQ(json::parse(written), json::Value(many));
}

TEST(Writer, TextThatIsNotUtf8IsRefused) {
  // Malformed bytes are refused outright, unlike an encoded lone surrogate, which the writer turns
  // into an escape.
  EXPECT_THROW(json::write(json::Value(std::string("\xff"))), platform::UnicodeError);
  EXPECT_THROW(json::write(json::Value(std::string("a\xe2\x82"))), platform::UnicodeError);
}

TEST(FormatFloat, MatchesPythonRepr) {
  // Exponent form starts at 1e16 and below 0.0001. 9007199254740993 has no exact double, so the
  // literal itself already rounds to ...992. Infinity and NaN use the short lower-case names here,
  // not the spelling that write puts in JSON.
  const std::pair<double, const char*> table[] = {
      {8.0, "8.0"}, {0.1, "0.1"}, {-0.0, "-0.0"}, {0.0001, "0.0001"}, {0.00001, "1e-05"},
      {1e15, "1000000000000000.0"}, {1e16, "1e+16"}, {1.5e16, "1.5e+16"}, {1e22, "1e+22"},
      {5e-324, "5e-324"}, {123.456, "123.456"}, {1.7976931348623157e308, "1.7976931348623157e+308"},
      {0.000123, "0.000123"}, {1e100, "1e+100"}, {2.5e-7, "2.5e-07"}, {9007199254740993.0, "9007199254740992.0"},
      {std::numeric_limits<double>::infinity(), "inf"}, {-std::numeric_limits<double>::infinity(), "-inf"},
      {std::nan(""), "nan"}};
  for (const auto& [value, expected] : table) EXPECT_EQ(json::format_float(value), expected);
}

TEST(Utf8, EscapedSurrogatePairsBecomeOneCodePoint) {
  // Also when the pair ends the document, where a short look-ahead would miss the low half.
  EXPECT_EQ(json::parse(R"("\ud83d\ude00")").as_string(), "\xf0\x9f\x98\x80");
  EXPECT_EQ(json::parse(R"(["\uD83D\uDE00x"])").as_array()[0].as_string(), "\xf0\x9f\x98\x80x");
  // U+D83D without a low half stays as three bytes. The expected literal is split because "A" is a
  // hex digit and would otherwise be taken into the \xbd escape.
  EXPECT_EQ(json::parse(R"("\ud83d\u0041")").as_string(), "\xed\xa0\xbd" "A");
}

TEST(Utf8, LoneSurrogatesSurviveAndAreRejectedAsText) {
  const std::string text = json::parse(R"("abc\ud800")").as_string();
  EXPECT_EQ(text, "abc\xed\xa0\x80");
  EXPECT_EQ(utf8::decode(text), (std::u32string{U'a', U'b', U'c', 0xD800}));
  try {
    utf8::require_valid(text);
    FAIL();
  } catch (const platform::UnicodeError& e) {
    // A surrogate is reported as a character that cannot be encoded, while malformed bytes get the
    // "can't decode byte" wording.
    EXPECT_STREQ(e.what(),
                 "'utf-8' codec can't encode character '\\ud800' in position 3: surrogates not allowed");
  }
}

TEST(Utf8, RequireValidNamesTheCharacterPosition) {
  // Positions count characters: in the first row the bad byte is at offset 2 but position 1, after
  // one é. The byte named is the first of the faulty sequence, so a2 28 style faults report 0xe2,
  // not the byte that broke it.
  const std::pair<std::string, std::string> table[] = {
      {"\xc3\xa9\xff", "'utf-8' codec can't decode byte 0xff in position 1: invalid start byte"},
      {"a\xe2\x28\xa1", "'utf-8' codec can't decode byte 0xe2 in position 1: invalid continuation byte"},
      {"ab\xe2\x82", "'utf-8' codec can't decode byte 0xe2 in position 2: unexpected end of data"},
      {"\xc0\xaf", "'utf-8' codec can't decode byte 0xc0 in position 0: invalid start byte"},
      {"\xf4\x90\x80\x80", "'utf-8' codec can't decode byte 0xf4 in position 0: invalid continuation byte"},
  };
  for (const auto& [text, message] : table) {
    try {
      utf8::require_valid(text);
      ADD_FAILURE() << message;
    } catch (const platform::UnicodeError& e) {
      EXPECT_EQ(e.what(), message);
    }
  }
  EXPECT_NO_THROW(utf8::require_valid("plain \xc3\xa9 \xe4\xb8\xad \xf0\x9f\x98\x80"));
  EXPECT_THROW(utf8::decode("\xff"), platform::UnicodeError);
}

TEST(Utf8, EncodeAndDecodeAreInverse) {
  // The values cover each encoded length from one to four bytes, the first and last four-byte code
  // points, and a lone surrogate, which encode accepts.
  const std::u32string code_points = {U'A', 0xE9, 0x4E2D, 0xD800, 0xFFFF, 0x10000, 0x10FFFF};
  const std::string bytes = utf8::encode(code_points);
  EXPECT_EQ(bytes, "A\xc3\xa9\xe4\xb8\xad\xed\xa0\x80\xef\xbf\xbf\xf0\x90\x80\x80\xf4\x8f\xbf\xbf");
  EXPECT_EQ(utf8::decode(bytes), code_points);
  std::string out;
  // 0x110000 is the first value past the Unicode range, so it is refused rather than encoded.
  EXPECT_THROW(utf8::append(out, 0x110000), platform::UnicodeError);
}

}  // namespace
