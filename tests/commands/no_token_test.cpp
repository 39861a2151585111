// Every build command that needs the platform stops at once when no access token is configured:
// exit code 1, one error line, nothing asked, scanned or sent.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/cli_fixture.hpp"
#include "support/fake_cloud.hpp"

namespace orvak::testing {
namespace {

using ::testing::HasSubstr;

const std::string kNoTokenGame = "550e8400-e29b-41d4-a716-446655440000";
const std::string kNoToken =
    "Error: no access token configured: save one with 'orvak auth set-token --access-token TOKEN', "
    "pass "
    "--access-token TOKEN, or set the ACCESS_TOKEN environment variable\n";

class NoTokenTest : public CliTest {
 protected:
  void SetUp() override {
    cloud.start();
    work.write("Game/game.exe", "MZ");
  }
  std::map<std::string, std::string> env() {
    return {{"ORVAK_API_BASE_URL", cloud.server.url() + "/api/v3"},
            {"ORVAK_CLOUD_BUILDS_URL", cloud.server.url() + "/cloud-builds"}};
  }
  FakeCloud cloud;
};

TEST_F(NoTokenTest, EveryCommandThatNeedsThePlatformStops) {
  const std::vector<std::string> upload = {
      "builds",        "upload",   "--game-id",         kNoTokenGame,
      "--exec-path",   "game.exe", "--local-directory", "Game",
      "--build-type",  "major",    "--game-version",    "1.2.3",
      "--sdk-version", "4.0.21"};
  auto with = [](std::vector<std::string> args, std::vector<std::string> extra) {
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  };
  const std::vector<std::vector<std::string>> cases = {
      {"builds", "list", "--game-id", kNoTokenGame},
      {"builds", "get", "--game-id", kNoTokenGame, "--build-id", "b1"},
      {"builds", "status", "--game-id", kNoTokenGame, "--build-id", "b1"},
      {"builds", "status", "--game-id", kNoTokenGame, "--build-id", "b1", "--poll", "--interval",
       "0"},
      {"builds", "assign", "--game-id", kNoTokenGame, "--build-id", "b1", "--env-id", "e"},
      upload,
      with(upload, {"--poll", "--interval", "0"}),
      // Values missing and prompts allowed: still nothing is asked (standard input has answers).
      {"builds", "upload", "--game-id", kNoTokenGame},
      // A token given as empty text is no token.
      with(upload, {"--access-token="}),
  };
  for (const auto& args : cases) {
    auto r = run(args, env(),
                 std::string(kNoTokenGame + "\nnew\nmajor\n1.0.0\n4.0.21\nGame\ngame.exe\n\ny\n"));
    std::string line;
    for (const auto& a : args) line += a + " ";
    EXPECT_EQ(r.exitCode, 1) << line;
    EXPECT_EQ(r.err, kNoToken) << line;
    EXPECT_EQ(r.out, "") << line;
  }
  auto empty = run({"builds", "list", "--game-id", kNoTokenGame}, {{"ACCESS_TOKEN", ""}});
  EXPECT_EQ(empty.err, kNoToken);
  home.write(".orvak/config.json", R"({"access_token":""})");
  auto emptyInFile = run({"builds", "get", "--game-id", kNoTokenGame, "--build-id", "b1"}, env());
  EXPECT_EQ(emptyInFile.err,
            "Using config file: " + home.at(".orvak/config.json") + "\n" + kNoToken);
  EXPECT_TRUE(cloud.server.requests().empty());
}

TEST_F(NoTokenTest, ADryRunNeedsNoToken) {
  auto r = run({"builds", "upload", "--game-id", kNoTokenGame, "--exec-path", "game.exe",
                "--local-directory", "Game", "--build-type", "major", "--game-version", "1.2.3",
                "--sdk-version", "4.0.21", "--dry-run"},
               env());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("Total files: 1\n"));
  EXPECT_TRUE(cloud.server.requests().empty());
}

TEST_F(NoTokenTest, WithATokenTheSameCommandReachesThePlatform) {
  auto r = run({"builds", "list", "--game-id", kNoTokenGame}, [&] {
    auto e = env();
    e["ACCESS_TOKEN"] = FakeCloud::kAccessToken;
    return e;
  }());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(cloud.server.requests().empty());
}

}  // namespace
}  // namespace orvak::testing
