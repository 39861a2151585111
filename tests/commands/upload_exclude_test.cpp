// `builds upload` with files left out by --exclude and the "exclude" list of orvak.json.
#include <algorithm>
#include <cstdio>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/cli_fixture.hpp"
#include "support/fake_cloud.hpp"
#include "util/json_decode.hpp"

namespace orvak::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Runs the command against a fake cloud and a small Game folder. The test framework builds a new
// fixture for each test, so each one starts with a FakeCloud of its own.
class UploadExcludeTest : public CliTest {
 protected:
  // The sizes matter to the tests: without the .pdb files and the top Logs folder, game.exe (6 B),
  // level1.pak (9 B) and keep.txt (4 B) remain, which gives the 19 B expected below. A file added
  // here changes those counts and lists.
  void SetUp() override {
    cloud.start();
    work.write("Game/game.exe", "MZ-exe");
    work.write("Game/game.pdb", "symbols");
    work.write("Game/Data/level1.pak", "level one");
    work.write("Game/Data/level1.pdb", "more symbols");
    work.write("Game/Logs/run.log", "log");
    work.write("Game/Logs/Old/run.log", "old log");
    work.write("Game/Data/Logs/keep.txt", "kept");  // "Logs/**" is the top folder only
  }
  std::map<std::string, std::string> cloudEnv() { return cloud.cliEnv(); }
  std::vector<std::string> uploadArgs(std::vector<std::string> extra = {}) {
    return uploadArgsOf("Game", extra);
  }
  FakeCloud cloud;
};

// The patterns of the flags and of the project file add up; what they take is neither
// registered nor stored, and the rest is.
TEST_F(UploadExcludeTest, FlagsAndTheProjectFileAddUp) {
  work.write("orvak.json", R"({"exclude": ["Logs/**", "*.pdb"]})");
  // "*.pdb" is given both here and in the project file, while "*.PDB" fits none of the files
  // because case counts, so it is the one to be warned about.
  auto r = run(uploadArgs({"--exclude", "*.pdb", "--exclude=*.PDB"}), cloudEnv());
  ASSERT_EQ(r.exitCode, 0) << r.err << r.out;

  // In byte order, where capitals come before small letters: Logs before level1.pak, and Data
  // before game.exe. The registered paths are compared unsorted, so the request has to list them
  // in this order too.
  const std::vector<std::string> sent = {"Game/Data/Logs/keep.txt", "Game/Data/level1.pak",
                                         "Game/game.exe"};
  auto body =
      *util::parseJson(cloud.server.requestsTo("/cloud-builds/register-build-files").at(0).body);
  std::vector<std::string> registered;
  for (const auto& f : body["files"]) registered.push_back(f["path"].get<std::string>());
  EXPECT_EQ(registered, sent);
  std::vector<std::string> stored;
  // Drops the part of the key before the first slash, so that the rest can be compared with the
  // paths of the build. A key without a slash stays whole, since npos + 1 wraps to 0.
  for (const auto& [key, object] : cloud.objects()) stored.push_back(key.substr(key.find('/') + 1));
  std::sort(stored.begin(), stored.end());
  EXPECT_EQ(stored, sent);

  // The two files are game.pdb and Data/level1.pdb. Logs counts as one folder, though it holds two
  // logs, one of them in Old, because it is not read.
  EXPECT_THAT(r.out,
              HasSubstr("✅ Directory scan complete: 3 files, 19 B total\n"
                        "ℹ️  Excluded 2 files and 1 folder (not read, registered or sent)\n"
                        "⚠️  Exclude pattern \"*.PDB\" matched no file\n"));
  EXPECT_THAT(r.out, HasSubstr("ℹ️  Files uploaded: 3\n"));
}

TEST_F(UploadExcludeTest, DryRunListsWhatIsExcluded) {
  // Five more .pdb files make 7 excluded files, and with Logs 8 entries. The preview names the
  // first five, here exactly those in Binaries, and sums up the other 8 - 5 = 3: Data/level1.pdb,
  // Logs and game.pdb.
  for (const char* name : {"a", "b", "c", "d", "e"})
    work.write(std::string("Game/Binaries/") + name + ".pdb", "x");
  auto r = run(uploadArgs(
      {"--dry-run", "--exclude", "*.pdb", "--exclude", "Logs/**", "--exclude", "Saved/"}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("ℹ️  Files to be uploaded:\n"
                               "ℹ️  ==================\n"
                               "ℹ️    Game/Data/Logs/keep.txt (4 B)\n"
                               "ℹ️    Game/Data/level1.pak (9 B)\n"
                               "ℹ️    Game/game.exe (6 B)\n"
                               "\n"
                               "ℹ️  Excluded: 7 files and 1 folder\n"
                               "ℹ️    Game/Binaries/a.pdb (1 B)\n"
                               "ℹ️    Game/Binaries/b.pdb (1 B)\n"
                               "ℹ️    Game/Binaries/c.pdb (1 B)\n"
                               "ℹ️    Game/Binaries/d.pdb (1 B)\n"
                               "ℹ️    Game/Binaries/e.pdb (1 B)\n"
                               "ℹ️    ... and 3 more\n"
                               "⚠️  Exclude pattern \"Saved/\" matched no file\n"
                               "\n"
                               "ℹ️  ==================\n"
                               "ℹ️  Summary:\n"
                               "ℹ️    Total files: 3\n"
                               "ℹ️    Total size: 19 B\n"));
  EXPECT_TRUE(cloud.server.requests().empty());

  // A folder taken whole is named once, as a folder.
  auto few = run(uploadArgs({"--dry-run", "--exclude", "Logs/**"}));
  ASSERT_EQ(few.exitCode, 0) << few.err;
  EXPECT_THAT(
      few.out,
      HasSubstr("ℹ️  Excluded: 1 folder\nℹ️    Game/Logs/ (whole folder, not read)\n\n"));

  // Without patterns the preview is as it always was.
  auto plain = run(uploadArgs({"--dry-run"}));
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  EXPECT_THAT(plain.out, Not(HasSubstr("Excluded")));
}

// A pattern that could never match, or one that takes the executable, stops the run before
// anything is sent, dry run or not; the message says which pattern and where it was given.
TEST_F(UploadExcludeTest, RefusedPatternsStopTheRunFirst) {
  work.write("Game/bin/tool.exe", "MZ");
  const std::string projectFile = work.at("orvak.json");
  // Inside the table the bare name projectFile is the path declared above, used in the messages;
  // the member of the same name holds the content to write.
  struct Case {
    const char* name;
    std::string projectFile;  // content of orvak.json, or empty for none
    std::vector<std::string> flags;
    std::string error;
  } cases[] = {
      {"an element around **",
       "",
       {"--exclude", "Binaries/**.pdb"},
       "invalid exclude pattern \"Binaries/**.pdb\" (from --exclude): \"**\" must be a whole path "
       "element (as in "
       "\"**/*.pdb\" or \"Saved/**\")"},
      {"an empty pattern",
       "",
       {"--exclude", "*.pdb", "--exclude="},
       "invalid exclude pattern \"\" (from --exclude): an empty pattern matches nothing"},
      {"a pattern of the project file",
       R"({"exclude": ["*.pdb", "level[0-9.pak"]})",
       {},
       "invalid exclude pattern \"level[0-9.pak\" (from " + projectFile +
           "): \"[\" is not closed by \"]\""},
      {"the executable by name",
       "",
       {"--exclude", "*.exe"},
       "exec-path \"game.exe\" matches the exclude pattern \"*.exe\" (from --exclude); the "
       "executable is always "
       "uploaded"},
      {"the executable by the project file",
       R"({"exclude": ["/game.exe"]})",
       {},
       "exec-path \"game.exe\" matches the exclude pattern \"/game.exe\" (from " + projectFile +
           "); the executable is always uploaded"},
      {"the executable's folder",
       "",
       {"--exec-path", "bin/tool.exe", "--exclude", "bin/"},
       "exec-path \"bin/tool.exe\" matches the exclude pattern \"bin/\" (from --exclude); the "
       "executable is always "
       "uploaded"},
  };
  for (const auto& c : cases) {
    if (!c.projectFile.empty()) work.write("orvak.json", c.projectFile);
    for (bool dryRun : {true, false}) {
      auto args = uploadArgs(c.flags);
      if (dryRun) args.push_back("--dry-run");
      // The cloud settings are given to the dry run as well, so a request sent too early would
      // reach the fake cloud and show up in the check after the loop.
      auto r = run(args, cloudEnv());
      EXPECT_EQ(r.exitCode, 1) << c.name;
      // Compares the whole of standard error, so a second message or a warning beside the error
      // fails the case.
      EXPECT_EQ(r.err, "Error: " + c.error + "\n") << c.name;
    }
    // The next case may have no project file of its own and must not read this one. When the case
    // wrote none, remove() fails and its result is ignored.
    std::remove(projectFile.c_str());
  }
  EXPECT_TRUE(cloud.server.requests().empty());
}

TEST_F(UploadExcludeTest, ConfigShowListsThePatterns) {
  work.write("orvak.json", R"({"game_id": "G", "exclude": ["*.pdb", "Saved/**"]})");
  auto r = run({"config", "show"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(
      r.out,
      HasSubstr(
          "  skip_file_registration: false\n  exclude:               \"*.pdb\", \"Saved/**\"\n"));

  // A lone string is not taken as a list of one pattern: loading the file fails, and config show
  // ends with an error that names the file, the field and the type it needs.
  work.write("orvak.json", R"({"exclude": "*.pdb"})");
  auto wrong = run({"config", "show"});
  EXPECT_EQ(wrong.exitCode, 1);
  EXPECT_EQ(
      wrong.err,
      "Error: failed to load project config: failed to parse " + work.at("orvak.json") +
          ": json: cannot unmarshal string into field ProjectConfig.exclude of type []string\n");
}

}  // namespace
}  // namespace orvak::testing
