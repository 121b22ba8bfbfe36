// The HTTP request record: construction, setters, and the URL that build() composes.

#include "onderacloud/base/Request.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/error.h"

namespace {

using onderacloud::base::Request;
using platform::json::Array;
using platform::json::Object;
using platform::json::Value;

TEST(RequestRecord, StartsEmptyWithMapsOfItsOwn) {
  Request first;
  EXPECT_EQ(first.schema, "");
  EXPECT_EQ(first.method, "");
  EXPECT_EQ(first.host, "");
  EXPECT_EQ(first.path, "");
  EXPECT_EQ(first.body, "");
  EXPECT_TRUE(first.headers.empty());
  EXPECT_TRUE(first.query.empty());
  EXPECT_TRUE(first.form.empty());
  EXPECT_EQ(first.connection_timeout, 0);
  EXPECT_EQ(first.socket_timeout, 0);

  // Filling the maps of one request and then creating another shows that the maps belong to the
  // object: shared defaults would make the second one start with these entries.
  first.headers.set("Host", "a");
  first.query.set("k", "v");
  first.form.set("f", "v");
  const Request second;
  EXPECT_TRUE(second.headers.empty());
  EXPECT_TRUE(second.query.empty());
  EXPECT_TRUE(second.form.empty());
}

TEST(RequestRecord, SettersStoreValuesUnchanged) {
  Request request;
  // The setter's name is spelled set_shema, but the field it fills is schema.
  request.set_shema("https");
  request.set_method("get");
  // Outer spaces and the lower-case method above must survive, since the setters neither trim nor
  // change case.
  request.set_host(" h:80 ");
  request.set_path("");
  request.set_headers({{"b", "2"}, {"A", " 1 "}});
  request.set_query({{"z", "1"}, {"a", Array{"x"}}});
  request.set_body("");
  request.set_connection_timeout(8);
  // A fractional value shows that the field does not round to whole numbers.
  request.set_socket_timeout(2.5);

  EXPECT_EQ(request.schema, "https");
  EXPECT_EQ(request.method, "get");
  EXPECT_EQ(request.host, " h:80 ");
  EXPECT_EQ(request.path, "");
  // The extra parentheses keep the macro from splitting its arguments at the commas inside the
  // braces.
  EXPECT_EQ(request.headers, (onderacloud::HeaderMap{{"b", "2"}, {"A", " 1 "}}));
  EXPECT_EQ(request.query, (Object{{"z", "1"}, {"a", Array{"x"}}}));
  EXPECT_EQ(request.connection_timeout, 8);
  EXPECT_EQ(request.socket_timeout, 2.5);
}

// Sets just the four parts these URL tests compare: scheme, host, path and query. Scheme and host
// must stay in step with kBase below, which the expected URLs start with.
Request request_with(std::string path, Object query) {
  Request request;
  request.set_shema("http");
  request.set_host("open.example.test");
  request.set_path(std::move(path));
  request.set_query(std::move(query));
  return request;
}

struct BuildCase {
  // Becomes the last part of the test's name, so it has to be unique within the list and made of
  // letters, digits or underscores.
  const char* name;
  std::string path;
  Object query;
  // Passed on to build(): true repeats the key for each list element, false joins the list into
  // one value.
  bool doseq;
  std::string expected;
};

class BuildTest : public testing::TestWithParam<BuildCase> {};

TEST_P(BuildTest, ComposesTheUrl) {
  const BuildCase& c = GetParam();
  const Request request = request_with(c.path, c.query);
  EXPECT_EQ(request.build(c.doseq), c.expected);
}

const std::string kBase = "http://open.example.test";

// In the Escapes case a space becomes +, a real + becomes %2B, / becomes %2F, ~ stays, and the two
// UTF-8 bytes of U+00E9 become %C3%A9. The float 1e16 is first written as 1e+16, and then its plus
// is escaped too. A list without doseq is joined before it is encoded: "a b" and "c" give "a b,c",
// then a+b%2Cc. An empty list drops its key with doseq but leaves "k=" without it.
INSTANTIATE_TEST_SUITE_P(
    Cases, BuildTest,
    testing::Values(
        BuildCase{"EmptyQueryStillEndsInQuestionMark", "/", {}, false, kBase + "/?"},
        BuildCase{"EmptyPathPutsQueryAfterHost", "", {{"a", "1"}}, false, kBase + "?a=1"},
        BuildCase{"PathIsNotEncoded", "/a b/\xC3\xA9", {}, false, kBase + "/a b/\xC3\xA9?"},
        BuildCase{"InsertionOrder",
                  "/",
                  {{"Action", "TranslateText"}, {"Version", "2020-06-01"}},
                  false,
                  kBase + "/?Action=TranslateText&Version=2020-06-01"},
        BuildCase{"ReverseInsertionOrder",
                  "/",
                  {{"Version", "2020-06-01"}, {"Action", "TranslateText"}},
                  false,
                  kBase + "/?Version=2020-06-01&Action=TranslateText"},
        BuildCase{"Escapes",
                  "/",
                  {{"q", "a b+c/d~e\xC3\xA9"}, {"s", "=&;"}},
                  false,
                  kBase + "/?q=a+b%2Bc%2Fd~e%C3%A9&s=%3D%26%3B"},
        BuildCase{"KeysAreEncodedLikeValues", "/", {{"a b/", "v"}}, false, kBase + "/?a+b%2F=v"},
        BuildCase{
            "EmptyKeyAndValueKeepTheirPair", "/", {{"", ""}, {"k", ""}}, false, kBase + "/?=&k="},
        BuildCase{"IntegersAndFloats",
                  "/",
                  {{"i", -42}, {"f", 1.5}, {"e", 1e16}},
                  false,
                  kBase + "/?i=-42&f=1.5&e=1e%2B16"},
        BuildCase{"DoseqListOnePairPerElement",
                  "/",
                  {{"k", Array{"a", "b"}}, {"t", "ab"}},
                  true,
                  kBase + "/?k=a&k=b&t=ab"},
        BuildCase{
            "DoseqEmptyListLeavesKeyOut", "/", {{"k", Array{}}, {"t", "x"}}, true, kBase + "/?t=x"},
        BuildCase{"DoseqListOfNumbers", "/", {{"n", Array{1, 2.5}}}, true, kBase + "/?n=1&n=2.5"},
        // Without doseq a list is written as its elements joined by ",", the form the
        // service client uses for list parameters in that mode.
        BuildCase{"ListWithoutDoseqIsCommaJoined",
                  "/",
                  {{"k", Array{"a b", "c"}}},
                  false,
                  kBase + "/?k=a+b%2Cc"},
        BuildCase{
            "EmptyListWithoutDoseqIsEmptyValue", "/", {{"k", Array{}}}, false, kBase + "/?k="}),
    [](const testing::TestParamInfo<BuildCase>& info) { return std::string(info.param.name); });

TEST(RequestBuild, ReassignedKeyKeepsFirstPosition) {
  Request request = request_with("/", {{"a", "1"}, {"b", "2"}});
  // Setting a key that is already present replaces the value where it stands, so a=3 still comes
  // before b=2.
  request.query.set("a", "3");
  EXPECT_EQ(request.build(), kBase + "/?a=3&b=2");
}

TEST(RequestBuild, RepeatableAndLeavesRequestUnchanged) {
  // A list and a number are used because they need conversion when the URL is written; the
  // conversion must not leak back into the stored query.
  const Request request = request_with("/p", {{"k", Array{"a", "b"}}, {"n", 7}});
  const Object before = request.query;
  const std::string first = request.build(true);
  EXPECT_EQ(request.build(true), first);
  EXPECT_EQ(request.query, before);
  EXPECT_EQ(request.path, "/p");
}

TEST(RequestBuild, UnwritableValuesFailAndChangeNothing) {
  // A boolean, a null, an object, and a list whose element is itself a list. The last shows that
  // elements are checked as well as the values directly under a key.
  const Value unwritable[] = {Value(true), Value(nullptr), Value(Object{{"a", "b"}}),
                              Value(Array{Value(Array{"nested"})})};
  for (const Value& value : unwritable) {
    // The good pair comes first, so the failure is met with a writable entry ahead of it, and the
    // query must still compare equal afterwards.
    const Request request = request_with("/", {{"ok", "1"}, {"bad", value}});
    const Object before = request.query;
    EXPECT_THROW(request.build(true), platform::TypeError) << value.type_name();
    EXPECT_THROW(request.build(false), platform::TypeError) << value.type_name();
    EXPECT_EQ(request.query, before);
  }
}

TEST(RequestBuild, TextWithoutUtf8FormFails) {
  // A lone surrogate kept from a JSON escape, and a stray continuation byte.
  for (const char* bad : {"\xED\xA0\x80", "a\x80"}) {
    EXPECT_THROW(request_with("/", {{"k", bad}}).build(), platform::UnicodeError);
    EXPECT_THROW(request_with("/", {{bad, "v"}}).build(), platform::UnicodeError);
  }
}

}  // namespace
