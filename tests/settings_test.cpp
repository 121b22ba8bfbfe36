// The bridge settings file: where it is looked for, what it must hold, and errors that name
// the file and the member without quoting any value.

#include "src/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/error.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/wide_text.h"
#endif

namespace {

using test_support::ScopedEnv;
using test_support::TempDir;

// Writes small JSON settings files into temporary folders, reads them back through the settings
// reader and checks either the resulting fields or the text of the error. Valid content is put
// together from the member strings below, so a bad case differs from a good file in one member.
// Failing reads go through reportOf, which turns the exception into the report text that the tests
// search. The last test covers the path lookup, which takes an environment variable first and then
// the executable's folder.
constexpr const char* kKey = "Q7rT2mXw9LpK4sVb8NcZ1";
// Scrambled under kKey by the independent transcription in tools/scramble.py.
constexpr const char* kScrambledAccess =
    "wpLCgsK-wqjCl8OlwrnDpMKpwrjDlcKMwpfDlsK7w5XCq8KZw4jDk2HCgmnCpcKIZ8Kjwo_Cr3I=";

std::string document(const std::string& members) { return "{" + members + "}"; }

const std::string kHost = R"("host": "127.0.0.1:8080")";
// Neither the scrambled text nor the key holds a quote or backslash, so both can be pasted into
// JSON without escaping. A replacement value has to keep to that.
const std::string kAccess = std::string(R"("accessKey": ")") + kScrambledAccess + "\"";
const std::string kSecret = R"("secretKey": "SECRETSCRAMBLED=")";
const std::string kKeyMember = std::string(R"("scramblerKey": ")") + kKey + "\"";

// Returns the described error of a read that is expected to fail. If the read succeeds, the
// failure is recorded here, because the empty string returned would satisfy a caller's check that
// some text is absent.
std::string reportOf(const std::filesystem::path& file) {
  try {
    trelvo::readSettings(file);
  } catch (const std::exception& error) {
    return platform::describe(error);
  }
  ADD_FAILURE() << "no error for " << file;
  return "";
}

// The access and secret values must come back still scrambled, since reading does not decode them.
// The extra member is a number, which shows that the text rule is not applied to unknown members.
TEST(Settings, ReadsTheFourMembersUnchangedAndIgnoresOthers) {
  TempDir dir;
  const auto file = dir.write("settings.json", document(kHost + ", " + kAccess + ", " + kSecret +
                                                        ", " + kKeyMember + R"(, "comment": 7)"));
  const trelvo::Settings settings = trelvo::readSettings(file);
  EXPECT_EQ(settings.file, file);
  EXPECT_EQ(settings.host, "127.0.0.1:8080");
  EXPECT_EQ(settings.accessKey.view(), kScrambledAccess);
  EXPECT_EQ(settings.secretKey.view(), "SECRETSCRAMBLED=");
  EXPECT_EQ(settings.scramblerKey.view(), kKey);
}

struct BadSettings {
  const char* name;
  std::string content;
  std::string expected;  // a fragment of the report besides the file name
};

TEST(Settings, BadFilesGiveReportsNamingTheFileAndTheMember) {
  const std::string all = kHost + ", " + kAccess + ", " + kSecret + ", ";
  // The key cases sit around the required length of 21: the short one has 20 characters and the
  // long one 22. The symbol and non-ASCII keys have exactly 21 characters once the JSON escape is
  // decoded, so what rejects them is the character rule and not the length.
  const BadSettings cases[] = {
      {"not JSON", "{\"host\": ", "JSONDecodeError"},
      {"empty file", "", "JSONDecodeError"},
      {"array", "[]", "must be a JSON object, not array"},
      {"host missing", document(kAccess + ", " + kSecret + ", " + kKeyMember),
       "member \"host\" is missing"},
      {"accessKey missing", document(kHost + ", " + kSecret + ", " + kKeyMember),
       "member \"accessKey\" is missing"},
      {"secretKey missing", document(kHost + ", " + kAccess + ", " + kKeyMember),
       "member \"secretKey\" is missing"},
      {"scramblerKey missing", document(all.substr(0, all.size() - 2)),
       "member \"scramblerKey\" is missing"},
      {"secretKey a number",
       document(kHost + ", " + kAccess + R"(, "secretKey": 12, )" + kKeyMember),
       "member \"secretKey\" must be text, not number"},
      {"host null", document(R"("host": null, )" + kAccess + ", " + kSecret + ", " + kKeyMember),
       "member \"host\" must be text, not null"},
      {"key too short", document(all + R"("scramblerKey": "Q7rT2mXw9LpK4sVb8NcZ")"),
       "member \"scramblerKey\" must be 21 ASCII letters and digits"},
      {"key too long", document(all + R"("scramblerKey": "Q7rT2mXw9LpK4sVb8NcZ12")"),
       "member \"scramblerKey\" must be 21"},
      {"key with a symbol", document(all + R"("scramblerKey": "Q7rT2mXw9LpK4sVb8Nc-1")"),
       "member \"scramblerKey\" must be 21"},
      {"key not ASCII", document(all + R"("scramblerKey": "Q7rT2mXw9LpK4sVb8Nc\u00e91")"),
       "member \"scramblerKey\" must be 21"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto file = dir.write("settings.json", c.content);
    const std::string report = reportOf(file);
    EXPECT_NE(report.find(c.expected), std::string::npos) << report;
    EXPECT_NE(report.find("while reading settings file " + file.string()), std::string::npos)
        << report;
    // Several cases hold valid scrambled values beside the broken member. The report may name a
    // member, but must not repeat what the file stores.
    EXPECT_EQ(report.find(kScrambledAccess), std::string::npos) << report;
    EXPECT_EQ(report.find("SECRETSCRAMBLED"), std::string::npos) << report;
  }
}

TEST(Settings, AMissingFileOrAFolderIsAnErrorNamingThePath) {
  TempDir dir;
  const auto missing = dir.path() / "absent.json";
  std::string report = reportOf(missing);
  EXPECT_NE(report.find("OSError: cannot open the file"), std::string::npos) << report;
  EXPECT_NE(report.find(missing.string()), std::string::npos) << report;

  // The folder exists, so this reaches a different error from the missing file above.
  report = reportOf(dir.path());
  EXPECT_NE(report.find("OSError: not a regular file"), std::string::npos) << report;
}

TEST(Settings, AnOversizedFileIsRefusedUnread) {
  TempDir dir;
  // 70000 padding characters exceed 64 KiB, which is 65536 bytes. The other required members are
  // left out as well, so a size error shows that the limit is applied before the members are
  // checked.
  const auto file = dir.write("settings.json",
                              document(kHost + ", \"pad\": \"" + std::string(70000, 'x') + "\""));
  EXPECT_NE(reportOf(file).find("larger than 64 KiB"), std::string::npos);
}

// The test's own executable, as the system names it.
std::filesystem::path running_executable() {
#ifdef _WIN32
  wchar_t path[32768];
  // The returned length does not count the terminating null, so the view built from it covers just
  // the path.
  const DWORD length = ::GetModuleFileNameW(nullptr, path, 32768);
  return platform::wide_text::to_utf8(std::wstring_view(path, length));
#else
  // On Linux this link points to the binary of the running process, whatever the working directory
  // is.
  return std::filesystem::read_symlink("/proc/self/exe");
#endif
}

// Each override lives in its own block, so one is destroyed before the next is made. The named
// file is not created here: the lookup returns the variable's path as given. An empty variable
// counts as unset and gives the path beside the executable.
TEST(SettingsPath, TakesTheEnvironmentElseTheFileBesideTheExecutable) {
  {
    ScopedEnv named("TRELVO_SETTINGS", "/etc/trelvo/other.json");
    EXPECT_EQ(trelvo::settingsPath(), std::filesystem::path("/etc/trelvo/other.json"));
  }
  const auto beside = running_executable().parent_path() / "settings.json";
  {
    ScopedEnv unset("TRELVO_SETTINGS", std::nullopt);
    EXPECT_EQ(trelvo::settingsPath(), beside);
  }
  {
    ScopedEnv empty("TRELVO_SETTINGS", "");
    EXPECT_EQ(trelvo::settingsPath(), beside);
  }
}

}  // namespace
