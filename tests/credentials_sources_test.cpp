// Where a Service takes its long-term keys from: the environment pair, then the
// credentials file under HOME member by member, then what the caller passed.

#include <gtest/gtest.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <windows.h>

#include "platform/wide_text.h"
#else
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "onderacloud/base/Service.h"
#include "support/fake_http_session.h"
#include "support/default_text_encoding.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

using onderacloud::ApiTable;
using onderacloud::Credentials;
using onderacloud::ServiceInfo;
using onderacloud::base::Service;
using platform::json::Value;
using test_support::ScopedEnv;
using test_support::TempDir;

// Constructing a Service writes the keys it finds into the Credentials record shared through
// info_, so a test reads its result from credentials_ and needs no access to the Service. Members
// are destroyed in reverse order, so the environment guards go before dir_, the folder that HOME
// points into.
class CredentialSources : public testing::Test {
 protected:
  // HOME is a fresh folder and the pair is unset unless a test sets it.
  void SetUp() override { home_.emplace("HOME", dir_.path().string()); }

  void write_config(const std::string& content) const { dir_.write(".ondera/config", content); }
  // As the library forms it: HOME and the suffix, with no separator converted.
  std::string config_path() const { return dir_.path().string() + "/.ondera/config"; }

  // A Service over the caller's keys "caller-ak"/"caller-sk"; it never sends anything.
  std::unique_ptr<Service> make_service() {
    // The script stays as default-made, because these tests end at the keys and send no request.
    auto script = std::make_shared<test_support::FakeHttpSession::Script>();
    return std::make_unique<Service>(info_, std::make_shared<ApiTable>(),
                                     std::make_unique<test_support::FakeHttpSession>(script));
  }

  // The keys after construction, or the error report of a failed construction.
  std::string keys_or_error() {
    // The Service is a temporary that is gone at the end of the statement; what it stored stays in
    // credentials_. Without a failure the result is the access key, a space and the secret key.
    try {
      make_service();
    } catch (const std::exception& error) {
      return platform::describe(error);
    }
    return keys();
  }
  std::string keys() const { return show(credentials_->ak) + " " + show(credentials_->sk); }
  // Text is shown bare and anything else as its type in angle brackets, so the number 12 gives
  // "<number>" and cannot pass for the text "12".
  static std::string show(const Value& value) {
    return value.is_string() ? value.as_string() : "<" + value.type_name() + ">";
  }

  TempDir dir_;
  // Optional, so that SetUp can fill it once dir_ exists and a test can swap HOME midway.
  std::optional<ScopedEnv> home_;
  // A pair set in the surrounding environment would win over the other sources and change nearly
  // all results here.
  ScopedEnv access_key_{"ONDERA_ACCESSKEY", std::nullopt};
  ScopedEnv secret_key_{"ONDERA_SECRETKEY", std::nullopt};
  // Must stay above info_, whose initialiser copies this pointer.
  std::shared_ptr<Credentials> credentials_ =
      std::make_shared<Credentials>("caller-ak", "caller-sk", "translate", "cn-north-1");
  std::shared_ptr<ServiceInfo> info_ =
      std::make_shared<ServiceInfo>("127.0.0.1:1", onderacloud::HeaderMap{}, credentials_, 8, 8);
};

// The fresh HOME holds no .ondera/config and the pair is unset, so there is nothing to replace the
// passed keys.
TEST_F(CredentialSources, NoSourceKeepsTheCallersKeys) { EXPECT_EQ(keys_or_error(), "caller-ak caller-sk"); }

TEST_F(CredentialSources, BothVariablesWinAndTheFileIsNeverRead) {
  // Reading this would fail the construction with a JSONDecodeError, so getting the keys back
  // shows that the file was left alone.
  write_config("this is no JSON");
  ScopedEnv ak("ONDERA_ACCESSKEY", "env-ak");
  ScopedEnv sk("ONDERA_SECRETKEY", "env-sk");
  EXPECT_EQ(keys_or_error(), "env-ak env-sk");
}

TEST_F(CredentialSources, AnEmptyVariableCountsAsPresent) {
  write_config(R"({"ak": "file-ak", "sk": "file-sk"})");
  ScopedEnv ak("ONDERA_ACCESSKEY", "");
  ScopedEnv sk("ONDERA_SECRETKEY", "env-sk");
  // The leading space is the separator after an empty access key: the pair counts as complete, and
  // the file's "ak" does not fill the gap.
  EXPECT_EQ(keys_or_error(), " env-sk");
}

// One variable does not make a pair, so env-ak is dropped and both keys come from the file, not
// one from each source.
TEST_F(CredentialSources, ASingleAccessKeyVariableIsNeverUsed) {
  write_config(R"({"ak": "file-ak", "sk": "file-sk"})");
  ScopedEnv ak("ONDERA_ACCESSKEY", "env-ak");
  EXPECT_EQ(keys_or_error(), "file-ak file-sk");
}

TEST_F(CredentialSources, ASingleSecretKeyVariableWithoutHomeChangesNothing) {
  ScopedEnv sk("ONDERA_SECRETKEY", "env-sk");
  // emplace destroys the old guard before it builds the new one, so two guards for HOME do not
  // overlap.
  home_.emplace("HOME", std::nullopt);
  EXPECT_EQ(keys_or_error(), "caller-ak caller-sk");
}

struct FileCase {
  // Becomes the last part of the test's name, so it must be unique in its suite and hold only
  // letters, digits and underscores.
  std::string name;
  std::string content;
  std::string keys;  // after construction
};

class CredentialsFile : public CredentialSources, public testing::WithParamInterface<FileCase> {};

TEST_P(CredentialsFile, AppliesTheMembersItHolds) {
  // The rows are UTF-8, but on Windows the file is read in the ANSI code page. Written
  // unconverted, the bytes C3 A9 of the last row would be read as two characters under code page
  // 1252.
  write_config(test_support::in_default_text_encoding(GetParam().content));
  EXPECT_EQ(keys_or_error(), GetParam().keys);
}

// A key the file does not hold keeps the caller's value: with only "sk" in the file the result is
// "caller-ak file-sk". Member names are matched with regard to case, so "AK" changes nothing, and
// values are stored without a type check.
INSTANTIATE_TEST_SUITE_P(
    Members, CredentialsFile,
    testing::Values(FileCase{"Both", R"({"sk": "file-sk", "ak": "file-ak"})", "file-ak file-sk"},
                    FileCase{"OnlySk", R"({"sk": "file-sk"})", "caller-ak file-sk"},
                    FileCase{"OnlyAk", R"({"ak": "file-ak", "x": 1})", "file-ak caller-sk"},
                    FileCase{"EmptyObject", "{}", "caller-ak caller-sk"},
                    FileCase{"OtherMembers", R"({"AK": "no", "secret": "no"})", "caller-ak caller-sk"},
                    FileCase{"AkTwiceLastWins", R"({"ak": "first", "ak": "last"})", "last caller-sk"},
                    FileCase{"ValuesStoredAsRead", R"({"ak": 12, "sk": null})", "<number> <null>"},
                    FileCase{"NonAsciiText", "{\"ak\": \"\xC3\xA9\"}", "\xC3\xA9 caller-sk"}),
    [](const auto& info) { return info.param.name; });

#ifdef _WIN32
constexpr const char* kInvalidUtf8Kind = "";  // not a failure in every code page
#else
constexpr const char* kInvalidUtf8Kind = "JSONDecodeError";
#endif

struct BadFileCase {
  std::string name;
  std::string content;
  // The report's text before its first colon; empty makes the test skip the row.
  std::string kind;
};

class BadCredentialsFile : public CredentialSources, public testing::WithParamInterface<BadFileCase> {};

TEST_P(BadCredentialsFile, FailsTheConstructionWithTheReadersErrorAndThePath) {
  if (GetParam().kind.empty()) GTEST_SKIP() << "not a failure on this platform";
  write_config(GetParam().content);
  const std::string report = keys_or_error();
  // If the construction succeeds by mistake, the report is the key pair. It has no colon, so
  // substr returns it whole and the comparison fails with the keys in the message.
  EXPECT_EQ(report.substr(0, report.find(':')), GetParam().kind) << report;
  EXPECT_NE(report.find("while reading credentials file " + config_path()), std::string::npos)
      << report;
  // A failed read must leave the caller's record as it was, with no key half applied.
  EXPECT_EQ(keys(), "caller-ak caller-sk");
}

// An empty file is an error, not an absent one, and a byte order mark is not skipped. Rows that
// parse as JSON but are no object fail later, with a TypeError.
INSTANTIATE_TEST_SUITE_P(
    Contents, BadCredentialsFile,
    testing::Values(BadFileCase{"Empty", "", "JSONDecodeError"},
                    BadFileCase{"ByteOrderMark", "\xEF\xBB\xBF{}", "JSONDecodeError"},
                    BadFileCase{"TrailingText", "{} {}", "JSONDecodeError"},
                    // On Windows, the ANSI code page decides (below).
                    BadFileCase{"InvalidUtf8", "{\"ak\": \"\xFF\"}", kInvalidUtf8Kind},
                    BadFileCase{"Number", "12", "TypeError"},
                    BadFileCase{"Null", "null", "TypeError"},
                    BadFileCase{"True", "true", "TypeError"},
                    // A list or a text holds no members either, whatever it contains.
                    BadFileCase{"ListNamingAk", R"(["ak", "sk"])", "TypeError"},
                    BadFileCase{"Text", R"("ak")", "TypeError"}),
    [](const auto& info) { return info.param.name; });

TEST_F(CredentialSources, AnUnreadableFileFailsTheConstruction) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no permission bit that keeps the owner from reading";
#else
  // The superuser could read the file in spite of its mode, and the construction would succeed
  // with file-ak.
  if (::geteuid() == 0) GTEST_SKIP() << "file permissions do not bind the superuser";
#endif
  write_config(R"({"ak": "file-ak"})");
  ::chmod(config_path().c_str(), 0);
  // A file that exists but cannot be opened is reported; falling back to the caller's keys is kept
  // for an absent one.
  const std::string report = keys_or_error();
  EXPECT_EQ(report.substr(0, report.find(':')), "OSError") << report;
}

TEST_F(CredentialSources, AFolderAtThePathCountsAsAbsent) {
  // Makes "config" itself a folder, so the path exists but is no file.
  std::filesystem::create_directories(config_path());
  EXPECT_EQ(keys_or_error(), "caller-ak caller-sk");
}

TEST_F(CredentialSources, ASymbolicLinkToAFileCounts) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links need a privilege on Windows";
#endif
  const auto target = dir_.write("elsewhere.json", R"({"ak": "linked"})");
  // write_config is not used here, so the link's parent folder has to be made first, or
  // create_symlink would fail.
  std::filesystem::create_directories(dir_.path() / ".ondera");
  std::filesystem::create_symlink(target, config_path());
  EXPECT_EQ(keys_or_error(), "linked caller-sk");
}

TEST_F(CredentialSources, TheSuffixIsAppendedToHomeAsItIs) {
  write_config(R"({"ak": "file-ak"})");
  // The path now has a doubled slash before .ondera, which the file system treats as one, so the
  // same file is found.
  home_.emplace("HOME", dir_.path().string() + "/");
  EXPECT_EQ(keys_or_error(), "file-ak caller-sk");
  home_.emplace("HOME", dir_.path().string() + "/.ondera");  // .../.ondera/.ondera/config
  // The construction above stored file-ak in the shared record, and one that finds no file changes
  // nothing. Without this reset the result would be "file-ak caller-sk".
  credentials_->set_ak("caller-ak");
  EXPECT_EQ(keys_or_error(), "caller-ak caller-sk");
}

#ifndef _WIN32  // Windows: the root of the current drive, below
TEST_F(CredentialSources, AnEmptyHomeLooksAtTheRoot) {
  // An empty HOME leaves just the suffix, an absolute path outside the test's folder, and a real
  // file there would supply its own keys.
  if (std::filesystem::exists("/.ondera/config")) GTEST_SKIP() << "/.ondera/config exists here";
  home_.emplace("HOME", "");
  EXPECT_EQ(keys_or_error(), "caller-ak caller-sk");
}
#endif

TEST_F(CredentialSources, InitReadsTheSourcesAgain) {
  auto service = make_service();
  write_config(R"({"ak": "later-ak"})");
  // The file appeared after the construction, and writing it has no effect until init runs.
  EXPECT_EQ(keys(), "caller-ak caller-sk");
  service->init();
  EXPECT_EQ(keys(), "later-ak caller-sk");
}

// The setters write through the shared pointers, so the change shows in the records the test still
// holds.
TEST_F(CredentialSources, SettersChangeTheCallersOwnRecords) {
  auto service = make_service();
  service->set_ak("new-ak");
  service->set_sk("new-sk");
  service->set_host("example.invalid:8080");
  service->set_scheme("https");
  EXPECT_EQ(keys(), "new-ak new-sk");
  EXPECT_EQ(info_->host, "example.invalid:8080");
  EXPECT_EQ(info_->scheme, "https");
  // Compares pointers: the record was changed in place, not replaced by a new one, and its service
  // and region are untouched.
  EXPECT_EQ(info_->credentials, credentials_);
  EXPECT_EQ(credentials_->service, Value("translate"));
  EXPECT_EQ(credentials_->region, Value("cn-north-1"));
}

#ifdef _WIN32
// Windows matches environment names without regard to case.
TEST_F(CredentialSources, VariableNamesMatchWithoutRegardToCase) {
  // Keys that differ from the variables' make a missed match visible, as the result would then be
  // "file-ak file-sk".
  write_config(R"({"ak": "file-ak", "sk": "file-sk"})");
  ScopedEnv ak("ondera_accesskey", "env-ak");
  ScopedEnv sk("Ondera_SecretKey", "env-sk");
  EXPECT_EQ(keys_or_error(), "env-ak env-sk");
}

// The file's text is in the ANSI code page; each row holds for its code page (ctest runs
// this suite under a Western and a Chinese locale).
TEST_F(CredentialSources, TheFileIsReadInTheAnsiCodePage) {
  struct Case {
    UINT code_page;
    std::string ak_bytes;
    std::string outcome;  // the keys, or the kind of the error
  };
  // The bytes C4 E3 appear under two code pages on purpose: two letters in 1252, but a single
  // character in 936, so a reader with a fixed encoding cannot satisfy both.
  const Case cases[] = {
      {1252, "\xE9t\xE9", "\xC3\xA9t\xC3\xA9 caller-sk"},               // été
      {1252, "\xC4\xE3", "\xC3\x84\xC3\xA3 caller-sk"},                 // Äã
      {936, "\xC4\xE3\xBA\xC3", "\xE4\xBD\xA0\xE5\xA5\xBD caller-sk"},  // 你好
      {936, "\x80", "\xE2\x82\xAC caller-sk"},                           // €
      {936, "\xFF", "UnicodeError"},                                     // no character
      {936, "\xC4", "UnicodeError"},                                     // a lead byte alone
      {932, "\x82\xA0", "\xE3\x81\x82 caller-sk"},                       // あ
      {932, "\xFF", "UnicodeError"},
  };
  bool tested = false;
  for (const Case& c : cases) {
    // The code page is fixed for the process, so one run checks only its own rows.
    if (c.code_page != ::GetACP()) continue;
    tested = true;
    write_config("{\"ak\": \"" + c.ak_bytes + "\"}");
    // The rows share credentials_, so a key from an earlier row may still be there. A successful
    // row overwrites it, and a failing row is judged by its report alone.
    const std::string report = keys_or_error();
    if (c.outcome == "UnicodeError") {
      EXPECT_EQ(report.substr(0, report.find(':')), "UnicodeError") << report;
      EXPECT_NE(report.find("while reading credentials file " + config_path()), std::string::npos)
          << report;
    } else {
      EXPECT_EQ(report, c.outcome);
    }
  }
  // Without this, a run under another code page would pass though it had checked nothing.
  if (!tested) GTEST_SKIP() << "no case for the ANSI code page " << ::GetACP();
}

// An empty HOME gives "/.ondera/config", which Windows resolves against the root of the
// current drive: here C:, the root of the build's own wine prefix.
TEST_F(CredentialSources, AnEmptyHomeResolvesAgainstTheRootOfTheCurrentDrive) {
  const std::filesystem::path root_config = "C:\\.ondera\\config";
  if (std::filesystem::exists(root_config)) GTEST_SKIP() << "C:\\.ondera\\config exists here";
  wchar_t previous[MAX_PATH];
  ::GetCurrentDirectoryW(MAX_PATH, previous);
  // Comes before anything is created, so a failure here returns with no file left on the drive.
  ASSERT_TRUE(::SetCurrentDirectoryW(L"C:\\"));
  std::filesystem::create_directories(root_config.parent_path());
  // The stream is a temporary, closed at the end of this statement, so the content is on disk
  // before a Service reads it.
  std::ofstream(root_config, std::ios::binary) << R"({"ak": "root-ak"})";
  home_.emplace("HOME", "");
  // Kept for a check after the clean-up, so that the folder and the current directory are put back
  // whatever the result is.
  const std::string keys = keys_or_error();
  std::filesystem::remove_all(root_config.parent_path());
  ::SetCurrentDirectoryW(previous);
  EXPECT_EQ(keys, "root-ak caller-sk");
}
#endif

}  // namespace
