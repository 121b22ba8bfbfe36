// The result file: created or emptied, and no failure passes for success.

#include "src/output_file.h"

#include <gtest/gtest.h>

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

TEST(OutputFile, FailuresAreErrorsWithTheirCause) {
  test_support::TempDir dir;
  const std::pair<std::string, std::string> cases[] = {
      {(dir.path() / "missing" / "out.txt").string(), "No such file or directory"},
#ifdef _WIN32
      {dir.path().string(), "Permission denied"},  // Windows' answer for a folder
#else
      {dir.path().string(), "Is a directory"},
      {"/dev/full", "No space left on device"},  // shows only when the data is flushed
#endif
  };
  for (const auto& [path, cause] : cases) {
    SCOPED_TRACE(path);
    try {
      trelvo::writeOutputFile(path, "some result");
      ADD_FAILURE() << "no error";
    } catch (const platform::OsError& e) {
      EXPECT_EQ(e.what(), cause);
    }
  }
}

}  // namespace
