// `--quiet` / `-q`: only warnings, errors and the commands' results and final summaries; and
// `orvak --version`.
#include <regex>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/cli_fixture.hpp"
#include "support/fake_cloud.hpp"

namespace orvak::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A line that the ECMAScript pattern matches whole (gtest's own regular expressions are too
// simple on Windows).
MATCHER_P(Whole, pattern, std::string("matches ") + pattern) {
  return std::regex_match(std::string(arg), std::regex(pattern));
}

class QuietModeTest : public CliTest {
 protected:
  void SetUp() override { cloud.start(); }
  RunResult cmd(const std::vector<std::string>& args, std::map<std::string, std::string> env = {}) {
    auto base = cloud.cliEnv();
    base["TZ"] = "UTC";
    env.merge(base);  // the case's own values win
    return run(args, std::move(env));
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
      // A dry run's preview is left out; its summary and warnings are its result.
      {{},
       {"builds", "upload", "--dry-run", "-q", "--game-id", kGame, "--exec-path", "game.exe",
        "--local-directory", "Game", "--build-type", "major", "--game-version", "1",
        "--sdk-version", "2", "--exclude", "*.pdb"},
       0,
       "⚠️  Exclude pattern \"*.pdb\" matched no file\nℹ️  Summary:\nℹ️    Total "
       "files: "
       "2\n"
       "ℹ️    Total size: 7 B\n✅ Dry run complete - no changes were made\n",
       ""},
  };
  work.write("Game/game.exe", "MZ");
  work.write("Game/Data/level.pak", "level");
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

// A platform call that needed a second try is absorbed by the client: its warning is the one
// line besides the result, on standard output under --quiet and alone on standard error under
// --output json, whose document stays alone on standard output.
TEST_F(QuietModeTest, APlatformCallTriedAgainLeavesOnlyItsWarning) {
  const std::string warning = "⚠️  GET /api/v3/authentication/cli answered after 2 tries\n";
  const std::vector<std::string> status = {"builds", "status",     "--game-id",
                                           "g",      "--build-id", "b1"};
  const std::map<std::string, std::string> shortWaits{{"ORVAK_TEST_TIME_SCALE", "0.001"}};

  cloud.failExchanges = 1;
  std::vector<std::string> quiet = status;
  quiet.insert(quiet.begin(), "-q");
  auto q = cmd(quiet, shortWaits);
  EXPECT_EQ(q.exitCode, 0) << q.err;
  EXPECT_EQ(q.out, warning + "ℹ️  Build ID: b1\nℹ️  Status:   ready\n");
  EXPECT_EQ(q.err, "");

  cloud.failExchanges = 1;
  std::vector<std::string> json = status;
  json.insert(json.end(), {"--output", "json"});
  auto j = cmd(json, shortWaits);
  EXPECT_EQ(j.exitCode, 0) << j.err;
  EXPECT_EQ(j.err, warning);
  auto doc = nlohmann::json::parse(j.out, nullptr, false);
  ASSERT_FALSE(doc.is_discarded()) << j.out;
  EXPECT_EQ(doc["status"], "ready");
}

// Many files, one of them refused once by storage: the failed attempt is the one line besides
// the final summary (no checksum, step or per-file line), and under --output json it is the one
// line on standard error.
TEST_F(QuietModeTest, AnUploadPrintsItsFailuresAndFinalSummaryOnly) {
  constexpr int kFiles = 40;
  const std::map<std::string, std::string> kShortWaits{{"ORVAK_TEST_TIME_SCALE", "0.01"}};
  work.write("Game/game.exe", "MZ");
  for (int i = 1; i <= kFiles; ++i)
    work.write("Game/Data/level" + std::to_string(i) + ".pak", std::string(100, 'x'));
  const std::vector<std::string> upload{"builds",        "upload",   "--game-id",         kGame,
                                        "--exec-path",   "game.exe", "--local-directory", "Game",
                                        "--build-type",  "major",    "--game-version",    "1",
                                        "--sdk-version", "2"};
  const std::string failed =
      R"(❌ Upload attempt 1 failed for Game/(game\.exe|Data/level[0-9]+\.pak): upload failed )"
      R"(with status 500: <Error><Code>InternalError</Code></Error>)";
  auto lines = [](const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  };
  {
    SCOPED_TRACE("--quiet");
    cloud.failStoragePuts = 1;
    std::vector<std::string> args = upload;
    args.push_back("-q");
    auto r = cmd(args, kShortWaits);
    ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
    EXPECT_EQ(r.err, "");
    // The progress line of a log belongs to the summary: one at the end of the transfer, with
    // every file, and one per interval before it (a test's time scale makes that short).
    std::vector<std::string> out, progress;
    for (std::string& l : lines(r.out)) (l.starts_with("🔄 Sent ") ? progress : out).push_back(l);
    ASSERT_FALSE(progress.empty()) << r.out;
    EXPECT_THAT(progress,
                ::testing::Each(Whole(R"(🔄 Sent [0-9.]+ [KM]?B of 3\.9 KB \([0-9.]+%\) at .+/s, )"
                                      R"(.+, files [0-9]+/41)")));
    EXPECT_THAT(progress.back(), Whole(R"(🔄 Sent 3\.9 KB of 3\.9 KB \(100\.0%\) .*files 41/41)"));
    EXPECT_THAT(out,
                ::testing::ElementsAre(
                    Whole(failed), "✅ Build uploaded successfully!",
                    "ℹ️  Build ID:       build-0123456789", "ℹ️  Files uploaded: 41",
                    "ℹ️  Total size:     3.9 KB", Whole("ℹ️  Upload time:    [0-9]+s"),
                    Whole("ℹ️  Average rate:   .+/s"), Whole("ℹ️  Total time:     [0-9]+s"),
                    "", "✅ Your build is now available on the Orvak platform!"));
    EXPECT_EQ(cloud.objects().size(), 41u);
  }
  {
    SCOPED_TRACE("--output json");
    cloud.failStoragePuts = 1;
    std::vector<std::string> args = upload;
    args.insert(args.end(), {"--output", "json"});
    auto r = cmd(args, kShortWaits);
    ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
    EXPECT_THAT(lines(r.err), ::testing::ElementsAre(Whole(failed)));
    // Standard output is the document alone.
    auto doc = nlohmann::json::parse(r.out, nullptr, /*allow_exceptions=*/false);
    ASSERT_FALSE(doc.is_discarded()) << r.out;
    EXPECT_EQ(doc.value("status", ""), "uploaded");
    EXPECT_EQ(doc.value("files", 0), 41);
  }
}

// The results of the commands that need no platform are whole in quiet mode, and the start-up
// line naming the configuration file read is left out.
TEST_F(QuietModeTest, LocalCommandsPrintTheirResultsOnly) {
  ASSERT_EQ(run({"auth", "set-token", "--access-token", FakeCloud::kAccessToken}).exitCode, 0);
  auto status = run({"-q", "auth", "status"});
  EXPECT_EQ(status.exitCode, 0);
  EXPECT_EQ(
      status.out,
      "🔐 Token Status:\nEnvironment: production\nStatus: ✅ Token saved\nℹ️  Access Token: "
      "access-t...6789\n");
  EXPECT_EQ(status.err, "");
  auto logout = run({"auth", "logout", "--quiet"});
  EXPECT_EQ(logout.exitCode, 0);
  EXPECT_EQ(logout.out,
            "✅ Access token removed successfully!\nAccess token has been removed from "
            "configuration.\n");
  EXPECT_EQ(logout.err, "");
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
