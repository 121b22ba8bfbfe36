// The result file: created or emptied, and no failure passes for success.

#include "src/output_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/error.h"
#include "support/temp_dir.h"

namespace {

std::string contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(OutputFile, CreatesOrEmptiesAndWritesTheTextUnchanged) {
  test_support::TempDir dir;
  const auto path = dir.write("out.txt", "an older and longer answer");
  trelvo::writeOutputFile(path.string(), "{\"a\": 1}");
  EXPECT_EQ(contents(path), "{\"a\": 1}");
  trelvo::writeOutputFile((dir.path() / "new.txt").string(), "");
  EXPECT_EQ(contents(dir.path() / "new.txt"), "");
  // No line end is translated: the file receives the text's bytes exactly.
  trelvo::writeOutputFile(path.string(), "a\nb\r\nc\x1a\xE9");
  EXPECT_EQ(contents(path), "a\nb\r\nc\x1a\xE9");
}

TEST(OutputFile, FailuresAreErrorsWithTheirOwnCause) {
  test_support::TempDir dir;
  struct Case {
    std::string path;
    std::string text;
    int error_number;
  };
  const Case cases[] = {
      {(dir.path() / "missing" / "out.txt").string(), "some result", ENOENT},
#ifdef _WIN32
      {dir.path().string(), "some result", EACCES},  // Windows' answer for a folder
#else
      {dir.path().string(), "some result", EISDIR},
      // A short text fails only when it is flushed at close, a long one already while written.
      {"/dev/full", "some result", ENOSPC},
      {"/dev/full", std::string(1 << 20, 'x'), ENOSPC},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + ", " + std::to_string(c.text.size()) + " bytes");
    // A cause left over from earlier work must not be reported as this failure's.
    errno = EDOM;
    try {
      trelvo::writeOutputFile(c.path, c.text);
      ADD_FAILURE() << "no error";
    } catch (const platform::OsError& e) {
      EXPECT_EQ(e.what(), std::string(std::strerror(c.error_number)));
      EXPECT_EQ(e.error_number, c.error_number);
    }
  }
}

}  // namespace
