// `--quiet` / `-q`: only warnings, errors and the commands' results and final summaries; and
// `orvak --version`.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/cli_fixture.hpp"
#include "support/fake_cloud.hpp"

namespace orvak::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class QuietModeTest : public CliTest {
 protected:
  void SetUp() override { cloud.start(); }
  RunResult cmd(const std::vector<std::string>& args, std::map<std::string, std::string> e = {}) {
    e.insert({{"ORVAK_API_BASE_URL", cloud.server.url() + "/api/v3"},
              {"ORVAK_CLOUD_BUILDS_URL", cloud.server.url() + "/cloud-builds"},
              {"ACCESS_TOKEN", FakeCloud::kAccessToken},
              {"TZ", "UTC"}});
    return run(args, e);
  }
  FakeCloud cloud;
};

TEST_F(QuietModeTest, OnlyResultsSummariesWarningsAndErrors) {
  struct Case {
    std::vector<std::string> statuses;
    std::vector<std::string> args;
    int exitCode;
    std::string out, err;
  } cases[] = {
      {{"ready"},
       {"-q", "builds", "list", "--game-id", "g"},
       0,
       "Found 1 builds:\n- b1 [ready] - 2024-03-05 14:07:09\n",
       ""},
      {{"ready"},
       {"builds", "get", "--game-id", "g", "--build-id", "b1", "--quiet"},
       0,
       "📋 Build Details:\n==================\nID: b1\nGame ID: g\nStatus: ready\nCreated: "
       "2024-03-05 14:07:09\n"
       "Updated: 2024-03-05T14:07:09Z\n==================\n",
       ""},
      {{"pending"},
       {"builds", "-q", "status", "--game-id", "g", "--build-id", "b1"},
       0,
       "ℹ️  Build ID: b1\nℹ️  Status:   pending\n",
       ""},
      {{"pending", "ready"},
       {"builds", "status", "--game-id", "g", "--build-id", "b1", "--poll", "--interval", "0",
        "-q"},
       0,
       "✅ Build b1 is ready!\n",
       ""},
      {{"pending", "failed"},
       {"builds", "status", "--game-id", "g", "--build-id", "b1", "--poll", "--interval", "0",
        "-q"},
       1,
       "",
       "❌ Build b1 has failed (status: failed)\nError: build b1 failed with status: failed\n"},
      {{"ready"},
       {"-q", "builds", "assign", "--game-id", kGame, "--build-id", "b1", "--env-id", "env-7"},
       0,
       "✅ Build b1 assigned to environment env-7\n",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    cloud.listBody =
        R"({"total":1,"data":[{"id":"b1","status":"ready","createdAt":1709647629000}]})";
    cloud.buildStatuses = c.statuses;
    cloud.gets = 0;
    auto r = cmd(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST_F(QuietModeTest, WarningsStayWhenAttemptsAreRetried) {
  cloud.buildStatuses = {"pending", "ready"};
  cloud.failExchanges = 5;  // every try of the first attempt's exchange
  auto r = cmd(
      {"-q", "builds", "status", "--game-id", "g", "--build-id", "b1", "--poll", "--interval", "0"},
      {{"ORVAK_TEST_TIME_SCALE", "0.001"}});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.out, ::testing::StartsWith("⚠️  GET /api/v3/authentication/cli failed after 5 "
                                           "tries: status 503\n"));
  EXPECT_THAT(r.out, HasSubstr("⚠️  Attempt 1: failed to get status: "));
  EXPECT_THAT(r.out, ::testing::EndsWith("— retrying in 0s\n✅ Build b1 is ready!\n"));
}

TEST_F(QuietModeTest, AnUploadPrintsItsFinalSummaryOnly) {
  work.write("Game/game.exe", "MZ");
  work.write("Game/Data/level.pak", "level");
  auto r = cmd({"builds", "upload", "-q", "--game-id", kGame, "--exec-path", "game.exe",
                "--local-directory", "Game", "--build-type", "major", "--game-version", "1",
                "--sdk-version", "2"});
  ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
  EXPECT_THAT(
      r.out,
      HasSubstr("✅ Build uploaded successfully!\nℹ️  Build ID:       build-0123456789\n"
                "ℹ️  Files uploaded: 2\n"));
  EXPECT_THAT(r.out, HasSubstr("\n\n✅ Your build is now available on the Orvak platform!\n"));
  EXPECT_THAT(r.out, Not(HasSubstr("Starting build upload")));
  EXPECT_THAT(r.out, Not(HasSubstr("Validating access token")));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(cloud.objects().size(), 2u);
}

TEST_F(QuietModeTest, VersionFlagPrintsWhatTheVersionCommandPrints) {
  auto command = run({"version"});
  ASSERT_EQ(command.exitCode, 0);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--version"}, {"-v"}, {"--verbose", "-v"}}) {
    auto r = run(args);
    EXPECT_EQ(r.exitCode, 0) << args[0];
    EXPECT_EQ(r.out, command.out) << args[0];
    EXPECT_EQ(r.err, "") << args[0];  // like help, it needs no start-up
  }
  // The switch belongs to the root only.
  auto below = run({"builds", "list", "-v"});
  EXPECT_EQ(below.exitCode, 1);
  EXPECT_EQ(below.err, "Error: unknown shorthand flag: 'v' in -v\n");
}

}  // namespace
}  // namespace orvak::testing
