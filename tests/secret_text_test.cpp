// Memory that holds keys: the wipe, the constant-time comparison, the self-wiping secret text
// and the JSON documents read from files that hold keys. A buffer's content is looked at by
// the allocator below at the moment it is released, never after.

#include "platform/secret_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/error.h"
#include "platform/json.h"
#include "platform/secret_json.h"
#include "platform/secret_memory.h"

namespace {

using platform::json::Value;

// Each block released: whether it held only zero bytes then, and its size.
struct Release {
  bool wiped;
  std::size_t size;
};
// The log is a function-local static shared by the allocators of all element types, and it
// outlives single tests. It uses the standard allocator, so its own growth is not recorded.
std::vector<Release>& releases() {
  static std::vector<Release> log;
  return log;
}

// Allocation is inherited unchanged; only the release is replaced, to look at the block while it
// may still be read.
template <class T>
struct RecordingAllocator : std::allocator<T> {
  using value_type = T;
  // Lets a container that switches the allocator to another element type keep a recording one
  // instead of falling back to the base's std::allocator.
  template <class U>
  struct rebind {
    using other = RecordingAllocator<U>;
  };
  RecordingAllocator() = default;
  // Containers need this conversion after a rebind. The allocator has no state, so there is
  // nothing to copy.
  template <class U>
  RecordingAllocator(const RecordingAllocator<U>&) {}
  void deallocate(T* block, std::size_t count) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(block);
    // The count is in elements, while the check runs over bytes.
    const std::size_t size = count * sizeof(T);
    releases().push_back(
        {std::all_of(bytes, bytes + size, [](unsigned char b) { return b == 0; }), size});
    std::allocator<T>::deallocate(block, count);
  }
};

using RecordedSecret = platform::BasicSecretText<RecordingAllocator<char>>;
// At 46 characters it is too long for the inline buffer of the common std::string implementations,
// so a RecordedString holding it takes a heap block that the allocator sees.
const std::string kKey = "AKLT-a-key-long-enough-for-the-heap-0123456789";

class SecretText : public testing::Test {
 protected:
  // The log is static, so blocks released by an earlier test would otherwise be counted here.
  void SetUp() override { releases().clear(); }
  // The minimum guards against an empty log, for which the loop would check nothing and pass.
  static void expect_all_wiped(std::size_t at_least) {
    EXPECT_GE(releases().size(), at_least);
    for (const Release& r : releases()) EXPECT_TRUE(r.wiped) << r.size << "-byte block";
  }
};

TEST_F(SecretText, EveryWayOfDroppingTheBytesWipesThem) {
  struct Case {
    const char* name;
    std::function<void()> drop;
  };
  const Case cases[] = {
      {"destruction", [] { RecordedSecret secret(kKey); }},
      {"move assignment over a holder",
       [] {
         RecordedSecret holder(kKey);
         // Two buffers are at stake: the one the holder had before and the one taken over from the
         // temporary.
         holder = RecordedSecret(kKey + "-other");
       }},
      {"growth past the capacity",
       [] {
         RecordedSecret secret(kKey);
         // Nine copies make 414 bytes. Each time the text outgrows its buffer, the old block is
         // released with key bytes in it unless it was wiped first.
         for (int i = 0; i < 8; ++i) secret.append(kKey);
       }},
      {"shrinking, then destruction",
       [] {
         RecordedSecret secret(kKey);
         // The bytes after the third leave the visible text, but the check at release covers the
         // whole block, including that tail.
         secret.resize(3);
         EXPECT_EQ(secret.view(), kKey.substr(0, 3));
       }},
      {"clear, then destruction",
       [] {
         RecordedSecret secret(kKey);
         secret.clear();
         EXPECT_TRUE(secret.empty());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp runs once per test, not once per case, so the log is emptied here as well.
    releases().clear();
    c.drop();
    expect_all_wiped(1);
  }
}

TEST_F(SecretText, TheObjectMovedFromIsEmptyAndOwnsNothingOfTheKey) {
  RecordedSecret source(kKey);
  RecordedSecret constructed(std::move(source));
  // Reading an object after moving from it is deliberate: being empty then is part of what this
  // type promises.
  EXPECT_TRUE(source.empty());
  EXPECT_EQ(constructed.view(), kKey);

  RecordedSecret assigned;
  assigned = std::move(constructed);
  EXPECT_TRUE(constructed.empty());
  EXPECT_EQ(assigned.view(), kKey);
}

TEST_F(SecretText, ReserveKeepsAppendsInOneBuffer) {
  {
    RecordedSecret joined;
    // Room for 138 bytes, the length of the three copies appended next.
    joined.reserve(3 * kKey.size());
    for (int i = 0; i < 3; ++i) joined.append(kKey);
    EXPECT_EQ(joined.view(), kKey + kKey + kKey);
  }
  // The inner block has ended, so the buffer is released by now. A single entry means the appends
  // never moved to a larger buffer.
  ASSERT_EQ(releases().size(), 1u);
  expect_all_wiped(1);
}

TEST_F(SecretText, ResizeGrowsWithZeroBytesForAReaderToFill) {
  platform::SecretText buffer;
  buffer.resize(4);
  EXPECT_EQ(buffer.view(), std::string(4, '\0'));
  std::copy_n("abcd", 4, buffer.data());
  EXPECT_EQ(buffer.view(), "abcd");
}

TEST_F(SecretText, WipeTextClearsAStringsWholeBuffer) {
  using RecordedString = std::basic_string<char, std::char_traits<char>, RecordingAllocator<char>>;
  {
    // Built from iterators because the two string types differ in their allocator and do not
    // convert into each other.
    RecordedString text(kKey.begin(), kKey.end());
    text.resize(4);  // the dropped tail is still in the buffer
    platform::wipe_text(text);
    EXPECT_TRUE(text.empty());
  }
  expect_all_wiped(1);
  releases().clear();
  {
    RecordedString text(kKey.begin(), kKey.end());
    // Declared after the text, so it is destroyed first and wipes the buffer before the string
    // releases it.
    const platform::WipeOnExit<RecordedString> wipe(text);
  }
  expect_all_wiped(1);
}

TEST(SecretMemory, WipeZeroesExactlyTheGivenBytes) {
  char bytes[] = "keykeykey";
  platform::wipe(bytes + 3, 3);
  // Bytes 3 to 5 become zero and both neighbours stay. The length 9 is given because the zeros
  // would otherwise end the text early.
  EXPECT_EQ(std::string(bytes, 9), std::string("key\0\0\0key", 9));
  platform::wipe(nullptr, 0);  // nothing to wipe is no error
}

TEST(SecretMemory, ConstantTimeEqualityComparesWholeTexts) {
  const struct {
    std::string a, b;
    bool equal;
  } cases[] = {
      {"", "", true},
      {"d41d8cd98f00b204", "d41d8cd98f00b204", true},
      {"d41d8cd98f00b204", "d41d8cd98f00b205", false},
      {"d41d8cd98f00b204", "D41D8CD98F00B204", false},
      {"d41d8cd98f00b204", "d41d8cd98f00b20", false},  // a prefix is not equal
      {"", "0", false},
      {std::string("a\0b", 3), std::string("a\0c", 3), false},  // past an embedded NUL
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::equal_in_constant_time(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

TEST(SecretJson, WipeStringsEmptiesEveryTextAtAnyDepth) {
  Value document = platform::json::parse(
      R"({"ak": "AKLT-key", "nested": {"sk": ["s1", {"deep": "s2"}]}, "n": 7, "x": null})");
  platform::json::wipe_strings(document);
  // Member names, the number and the null stay as they were; the text values are emptied, however
  // deep they are.
  EXPECT_EQ(platform::json::write(document),
            R"({"ak": "", "nested": {"sk": ["", {"deep": ""}]}, "n": 7, "x": null})");
}

TEST(SecretJson, ADocumentThatCannotBeReadNamesNoPositionAndNoByte) {
  const std::string cases[] = {
      R"({"sk": "SECRET-\xff-KEY"})",          // invalid UTF-8 inside a key
      R"({"sk": "SECRET-KEY" "ak": "x"})",     // a missing comma after a key
      R"({"sk": "SECRET-KEY)",                 // unterminated
      "\xEF\xBB\xBF{\"sk\": \"SECRET-KEY\"}",  // byte-order mark
      R"({"sk": "SECRET-\q-KEY"})",            // bad escape
      "",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    try {
      platform::json::SecretDocument document(text, "the credentials file");
      // Unlike FAIL this does not leave the test, so the remaining inputs are still tried.
      ADD_FAILURE() << "read without error";
    } catch (const platform::Error& error) {
      EXPECT_EQ(error.kind(), "JSONDecodeError");
      // The same message is expected for all inputs, built from the caller's label, so it cannot
      // carry a position or a piece of the text.
      EXPECT_STREQ(error.what(), "the credentials file is not valid JSON");
    }
  }
}

TEST(SecretJson, AReadableDocumentGivesTheReadersValue) {
  const platform::json::SecretDocument document(R"({"ak": "a\u00e9\"b", "sk": 1})", "a file");
  // The plain parser is the yardstick: the same text must give an equal value by either way.
  EXPECT_EQ(document.value(), platform::json::parse(R"({"ak": "a\u00e9\"b", "sk": 1})"));
}

}  // namespace
