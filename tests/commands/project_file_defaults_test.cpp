// The project file beyond the upload: its game_id as the default game of the read commands and
// of `builds assign`, and the keys it holds that the tool does not know.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/cli_fixture.hpp"
#include "support/fake_cloud.hpp"

namespace orvak::testing {
namespace {

using ::testing::HasSubstr;

const std::string kFileGame = "11111111-2222-4333-8444-555555555555";
const std::string kFlagGame = "99999999-8888-4777-8666-555555555555";

class ProjectFileDefaultsTest : public CliTest {
 protected:
  void SetUp() override { cloud.start(); }
  RunResult cmd(const std::vector<std::string>& args) { return run(args, cloud.cliEnv()); }
  // The game the builds API was asked about (list, get and status name it in the path, assign
  // in the body).
  std::string gameAsked() {
    for (const auto& r : cloud.server.requestsTo("/api/v3/korrin-server/game-builds")) {
      if (r.method == "POST") return r.body.substr(r.body.find(":\"") + 2, 36);
      return r.path.substr(std::string("/api/v3/korrin-server/game-builds/").size(), 36);
    }
    return "";
  }
  FakeCloud cloud;
};

TEST_F(ProjectFileDefaultsTest, TheGameOfTheProjectFileIsTheDefaultAndAFlagWins) {
  work.write("orvak.json", R"({"game_id":")" + kFileGame + R"("})");
  work.mkdir("sub/dir");
  const std::vector<std::vector<std::string>> commands = {
      {"builds", "list"},
      {"builds", "get", "--build-id", "b1"},
      {"builds", "status", "--build-id", "b1"},
      {"builds", "assign", "--build-id", "b1", "--env-id", "e1"},
  };
  struct Case {
    std::string where;  // working directory below `work`
    bool flag;
    std::string want;
  } cases[] = {
      {"", false, kFileGame},
      {"sub/dir", false, kFileGame},  // found in a parent folder
      {"", true, kFlagGame},
  };
  for (const auto& command : commands) {
    for (const auto& c : cases) {
      SCOPED_TRACE(command[1] + " in '" + c.where + "'" + (c.flag ? " with the flag" : ""));
      cwd = c.where.empty() ? work.path() : work.at(c.where);
      auto args = command;
      if (c.flag) args.insert(args.end(), {"--game-id", kFlagGame});
      cloud.server.clearRequests();
      auto r = cmd(args);
      EXPECT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(gameAsked(), c.want);
    }
  }
}

TEST_F(ProjectFileDefaultsTest, WithoutAGameTheFlagIsMissing) {
  struct Case {
    std::string file;  // content of orvak.json; none when empty
    std::string err;
  } cases[] = {
      {"", "Error: required flag(s) \"game-id\" not set\n"},
      {R"({"game_id":"","exec_path":"game.exe"})", "Error: required flag(s) \"game-id\" not set\n"},
      {R"({"game_id":7})",
       "Error: failed to load project config: failed to parse " + work.at("orvak.json") +
           ": json: cannot unmarshal number into field ProjectConfig.game_id of type string\n"},
  };
  for (const auto& c : cases) {
    if (!c.file.empty()) work.write("orvak.json", c.file);
    auto r = cmd({"builds", "list"});
    EXPECT_EQ(r.exitCode, 1) << c.file;
    EXPECT_EQ(r.err, c.err);
    // Both missing: named together, as before.
    auto both = cmd({"builds", "get"});
    if (c.err.find("required") != std::string::npos) {
      EXPECT_EQ(both.err, "Error: required flag(s) \"build-id\", \"game-id\" not set\n");
    }
    // A flag needs no file: a broken one is not read.
    auto flagged = cmd({"builds", "list", "--game-id", kFlagGame});
    EXPECT_EQ(flagged.exitCode, 0) << flagged.err;
  }
  EXPECT_EQ(cloud.server.requestsTo("/api/v3/korrin-server/game-builds/" + kFlagGame).size(), 3u);
}

TEST_F(ProjectFileDefaultsTest, UnknownKeysAreShownAndWarnedAboutOnce) {
  // "Exec_Path" is read (keys match regardless of case); "gmae_id" and "colour" are not.
  work.write("orvak.json", R"({"gmae_id":"x","Exec_Path":"game.exe","colour":{"r":1},"game_id":")" +
                               kGame + R"(","local_directory":"Game"})");
  const std::string note = "⚠️  Unknown keys in " + work.at("orvak.json") +
                           " are ignored: \"gmae_id\", \"colour\"\n";

  auto show = cmd({"config", "show"});
  EXPECT_EQ(show.exitCode, 0) << show.err;
  EXPECT_THAT(show.out, HasSubstr("  game_id:               " + kGame +
                                  "\n  exec_path:             game.exe\n"));
  EXPECT_THAT(show.out, ::testing::EndsWith("  skip_file_registration: false\n\n" + note));

  work.write("Game/game.exe", "MZ");
  work.write("Game/data.pak", "data");
  for (bool quiet : {false, true}) {
    std::vector<std::string> args = {"builds",         "upload", "--build-type",  "major",
                                     "--game-version", "1",      "--sdk-version", "2"};
    if (quiet) args.push_back("--quiet");
    auto up = cmd(args);
    EXPECT_EQ(up.exitCode, 0) << up.err;
    size_t first = up.out.find(note);
    EXPECT_NE(first, std::string::npos) << up.out;
    EXPECT_EQ(up.out.find(note, first + 1), std::string::npos) << "warned twice:\n" << up.out;
  }
  EXPECT_EQ(cloud.objects().size(), 2u);  // Game/game.exe and Game/data.pak

  // Without unknown keys there is no note.
  work.write("orvak.json", R"({"game_id":"g"})");
  EXPECT_THAT(cmd({"config", "show"}).out, ::testing::Not(HasSubstr("Unknown keys")));
}

}  // namespace
}  // namespace orvak::testing
