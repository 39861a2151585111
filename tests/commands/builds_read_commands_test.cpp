// `builds list`, `get`, `status` and `assign` against an in-process platform.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/cli_fixture.hpp"
#include "support/fake_cloud.hpp"

namespace orvak::testing {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;

// A well-formed UUID, which `assign` insists on. The tests of `list`, `get` and `status` mostly
// get by with "g".
const std::string kGame = "550e8400-e29b-41d4-a716-446655440000";

// Gives each test its own in-process platform and a way to run commands against it. Tests change
// the public fields of `cloud` between runs to choose the next answers.
class BuildsReadTest : public CliTest {
 protected:
  void SetUp() override { cloud.start(); }
  // TZ is fixed because numeric timestamps are printed in local time. insert() keeps keys that are
  // already present, so extraEnv can add variables but can't replace TZ or one that cliEnv has
  // set.
  RunResult cmd(std::vector<std::string> args, bool token = true, std::string tz = "UTC") {
    auto e = cloud.cliEnv(token);
    e["TZ"] = tz;
    e.insert(extraEnv.begin(), extraEnv.end());
    return run(args, e);
  }
  // Applies to every later cmd() in the same test; the next test starts with an empty map.
  std::map<std::string, std::string> extraEnv;
  // Removes the two lines about the token exchange wherever they occur, so that the layout tests
  // compare only the command's own output. Each pass erases one match, so the loop ends when none
  // is left.
  static std::string withoutExchange(std::string out) {
    std::string lines = "🔄 Validating access token\n✅ Access token validated successfully\n";
    for (size_t p; (p = out.find(lines)) != std::string::npos;) out.erase(p, lines.size());
    return out;
  }
  FakeCloud cloud;
};

TEST_F(BuildsReadTest, ListLayouts) {
  // The three builds cover the layout's choices. b1 has equal build and game versions and a time
  // in milliseconds, 1709647629000, which is 2024-03-05 14:07:09 UTC. b2 has differing versions
  // and a time given as text, which is printed as it came. b3 has neither versions nor a time, so
  // its version is left out and its date reads "unknown".
  cloud.listBody = R"({"total":3,"data":[
    {"id":"b1","buildVersion":"1.2.0","gameVersion":"1.2.0","sdkVersion":"4.1","status":"ready","createdAt":1709647629000},
    {"id":"b2","buildVersion":"1.2.0","gameVersion":"1.1","status":"pending","createdAt":"2024-03-05T14:07:09Z",
     "runtimeEnvironment":"windows","changesDescription":"fixes","updatedAt":1709647629000},
    {"id":"b3","status":"failed"}]})";
  auto compact =
      cmd({"builds", "list", "--game-id", "g", "--sort-by", "createdAt", "--sort-order", "desc"});
  ASSERT_EQ(compact.exitCode, 0) << compact.err;
  EXPECT_EQ(withoutExchange(compact.out),
            "📋 Listing builds for game: g\nFound 3 builds:\n"
            "- b1 v1.2.0 (SDK 4.1) [ready] - 2024-03-05 14:07:09\n"
            "- b2 v1.2.0 [pending] - 2024-03-05T14:07:09Z\n"
            "- b3 [failed] - unknown\n");
  // Both sort flags have to reach the platform as query parameters, since the fake returns its
  // list whatever the order asked for.
  EXPECT_EQ(cloud.server.requestsTo("/api/v3/korrin-server/game-builds/g").at(0).target,
            "/api/v3/korrin-server/game-builds/g?sortBy=createdAt&sortOrder=desc");

#ifdef _WIN32
  const char* paris = "CET-1";  // the form the Windows C runtime reads: one hour east of UTC
#else
  const char* paris = "Europe/Paris";
#endif
  // An hour east of UTC turns 14:07:09 into 15:07:09 for numeric times, while the text time does
  // not move. The date lies before summer time begins, so both spellings of the zone give the same
  // offset. The detailed layout also names the game version, but only for b2, where it differs
  // from the build version.
  auto detailed = cmd({"builds", "list", "--game-id", "g", "--verbose"}, true, paris);
  EXPECT_EQ(withoutExchange(detailed.out),
            "📋 Listing builds for game: g\nFound 3 builds:\n"
            "  Build: b1\n    Version:     v1.2.0\n    SDK:         4.1\n    Status:      ready\n"
            "    Created:     2024-03-05 15:07:09\n\n"
            "  Build: b2\n    Version:     v1.2.0 (Game: 1.1)\n    Status:      pending\n    "
            "Environment: windows\n"
            "    Changes:     fixes\n    Created:     2024-03-05T14:07:09Z\n    Updated:     "
            "2024-03-05 15:07:09\n\n"
            "  Build: b3\n    Status:      failed\n    Created:     unknown\n");
  EXPECT_EQ(detailed.err, "");  // the local --verbose turns on no debug lines

  // The total decides, not the array: with a total of 0 the one entry is ignored, and below, a
  // total of 3 with no entries still announces three builds.
  cloud.listBody = R"({"total":0,"data":[{"id":"ignored"}]})";
  EXPECT_THAT(cmd({"builds", "list", "--game-id", "g"}).out,
              EndsWith("No builds found for this game.\n"));
  cloud.listBody = R"({"total":3,"data":[]})";
  EXPECT_THAT(cmd({"builds", "list", "--game-id", "g"}).out, EndsWith("Found 3 builds:\n"));
  // A total of the wrong type fails the whole command, with an error that names the field and both
  // types.
  cloud.listBody = R"({"total":"three"})";
  auto bad = cmd({"builds", "list", "--game-id", "g"});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_EQ(bad.err,
            "Error: failed to list builds: failed to process list response: failed to decode "
            "response: json: "
            "cannot unmarshal string into field ListResponse.total of type int\n");
}

TEST_F(BuildsReadTest, GetShowsEveryKnownField) {
  auto r = cmd({"builds", "get", "--game-id", "g", "--build-id", "b1"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Both timestamp forms turn up here too: Created is formatted in the zone of TZ, Updated stays
  // as text.
  EXPECT_EQ(withoutExchange(r.out),
            "🔍 Getting build details for: g/b1\n\n📋 Build Details:\n==================\nID: "
            "b1\nGame ID: g\n"
            "Status: ready\nCreated: 2024-03-05 14:07:09\nUpdated: "
            "2024-03-05T14:07:09Z\n==================\n");
  // A flag that is absent altogether is reported by name; `assign` below shows the other message,
  // for a flag given an empty value.
  auto missing = cmd({"builds", "get", "--game-id", "g"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.err, "Error: required flag(s) \"build-id\" not set\n");
  // The platform's own text, "build not found", is carried to the end of the error after the
  // status code.
  cloud.getStatus = 404;
  auto gone = cmd({"builds", "get", "--game-id", "g", "--build-id", "b1"});
  EXPECT_EQ(
      gone.err,
      "Error: failed to get build: failed to process get response: API request failed with status "
      "404: build not found\n");
}

TEST_F(BuildsReadTest, StatusOnceAndPolling) {
  // Without flags the status is asked for once; with --poll the answers follow the list until one
  // is no longer pending. The "Ready" case shows that statuses are matched with their case: it is
  // not taken for "ready" and counts as a failure. An interval of 0 keeps the polling cases quick.
  struct Case {
    std::vector<std::string> statuses;
    std::vector<std::string> flags;
    int exitCode;
    std::string err;
  } cases[] = {
      {{"pending"}, {}, 0, ""},
      {{"ready"}, {}, 0, ""},
      {{"Ready"}, {}, 1, "Error: build b1 has failed (status: Ready)\n"},
      {{"pending", "pending", "complete"}, {"--poll", "--interval", "0"}, 0, ""},
      {{"pending", "failed"},
       {"--poll", "--interval", "0"},
       1,
       "❌ Build b1 has failed (status: failed)\nError: build b1 failed with status: failed\n"},
  };
  for (const auto& c : cases) {
    // The fake is shared by all the cases, so its answers and its counter are set anew for each.
    cloud.buildStatuses = c.statuses;
    cloud.gets = 0;
    std::vector<std::string> args = {"builds", "status", "--game-id", "g", "--build-id", "b1"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = cmd(args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.statuses.back();
    EXPECT_EQ(r.err, c.err);
    // A single check prints the status on standard output even when it counts as failed; the
    // failure itself goes to standard error.
    if (c.flags.empty()) {
      EXPECT_THAT(r.out,
                  EndsWith("ℹ️  Build ID: b1\nℹ️  Status:   " + c.statuses[0] + "\n"));
    } else {
      EXPECT_THAT(r.out,
                  HasSubstr("ℹ️  Polling build b1 every 0s until it leaves pending state...\n"
                            "ℹ️  Press Ctrl+C to stop.\n\n"));
      // The number in brackets counts the attempts, so pending, pending, complete has to end at
      // [3]. Only the last status line is checked.
      EXPECT_THAT(r.out, HasSubstr(fmt::format(
                             "🔄 [{}] Build b1 — status: {} (updated: 2024-03-05T14:07:09Z)\n\n",
                             c.statuses.size(), c.statuses.back())));
    }
  }
  // A 404 is a definite answer, not a passing fault, so polling gives up after one request instead
  // of waiting for the build to appear.
  cloud.getStatus = 404;
  cloud.gets = 0;
  auto gone =
      cmd({"builds", "status", "--game-id", "g", "--build-id", "b1", "--poll", "--interval", "0"});
  EXPECT_EQ(gone.exitCode, 1);
  EXPECT_EQ(
      gone.err,
      "Error: build status check failed: failed to process get response: API request failed with "
      "status 404: build not found\n");
  EXPECT_EQ(cloud.gets.load(), 1);
}

TEST_F(BuildsReadTest, PollingRetriesTransportFailures) {
  // The platform can't be reached: every attempt is a connection failure, retried after the
  // interval until the poll's limit has passed.
  cloud.buildStatuses = {"pending"};
  // The time scale shortens the pauses (the poll's and those between the five tries of each
  // attempt) to a millisecond or so and the limit to half a second; the messages keep the values
  // given.
  std::map<std::string, std::string> e{{"ORVAK_API_BASE_URL", "http://127.0.0.1:1/api/v3"},
                                       {"ACCESS_TOKEN", "t"},
                                       {"ORVAK_TEST_TIME_SCALE", "0.001"}};
  // Calls runOrvak directly because cmd() would supply the fake's environment, and this run needs
  // an address that refuses connections.
  RunOptions o;
  o.home = home.path();
  o.env = e;
  auto r = runOrvak({"builds", "status", "--game-id", "g", "--build-id", "b1", "--poll",
                     "--interval", "1", "--poll-timeout", "2s"},
                    o);
  EXPECT_EQ(r.exitCode, 1);
  // The token exchange comes before the build request, so it is the step that fails, and its
  // message is wrapped in that of the get. The match stops at the URL because the system's wording
  // for a refused connection follows.
  EXPECT_THAT(
      r.out,
      HasSubstr(
          "⚠️  Attempt 1: failed to get status: get request failed: authentication required: "
          "failed to make authentication request: Get "
          "\"http://127.0.0.1:1/api/v3/authentication/cli\""));
  EXPECT_THAT(r.out, HasSubstr("— retrying in 1s\n"));
  // A second attempt is enough to prove the retry; how many fit into the limit depends on the
  // machine's speed.
  EXPECT_THAT(r.out, HasSubstr("⚠️  Attempt 2: "));
  // No attempt ever got a status, so the error says it could not be had, unlike the "still
  // pending" of a build that did answer.
  EXPECT_THAT(r.err, ::testing::StartsWith("Error: could not get the status of build b1 within 2s: "
                                           "get request failed: "));
}

TEST_F(BuildsReadTest, PollingStopsWhenTheTokenIsRefusedAndRetriesOtherExchangeFailures) {
  cloud.buildStatuses = {"pending", "ready"};
  const std::vector<std::string> poll = {"builds", "status", "--game-id",  "g", "--build-id",
                                         "b1",     "--poll", "--interval", "0"};
  for (int status : {401, 403}) {
    // Far more failures than a run could use up, so a single request can only mean that the
    // command stopped by itself.
    cloud.failExchanges = 1000;
    cloud.exchangeStatus = status;
    cloud.server.clearRequests();
    auto r = cmd(poll);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err,
              fmt::format(
                  "Error: build status check failed: get request failed: authentication required: "
                  "authentication failed with status {}: exchange refused\n",
                  status));
    // One request shows that a refused token is retried neither within the exchange nor by the
    // poll around it.
    EXPECT_EQ(cloud.server.requestsTo("/api/v3/authentication/cli").size(), 1u) << status;
  }
  extraEnv["ORVAK_TEST_TIME_SCALE"] = "0.001";  // short waits between the tries
  for (int status : {500, 503}) {
    // An exchange is tried five times, so five failures use up exactly the first attempt and leave
    // the next one to succeed.
    cloud.failExchanges = 5;  // every try of the first attempt's exchange
    cloud.exchangeStatus = status;
    cloud.gets = 0;
    cloud.server.clearRequests();
    auto r = cmd(poll);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.out,
                HasSubstr(fmt::format(
                    "⚠️  Attempt 1: failed to get status: get request failed: authentication "
                    "required: authentication failed with status {}: exchange refused — "
                    "retrying in 0s\n",
                    status)));
    EXPECT_THAT(r.out, HasSubstr("✅ Build b1 is ready!\n"));
    // Five failed tries plus the one that succeeded make six. Another exchange for a later status
    // request would raise the count, so the token has to be reused.
    EXPECT_EQ(cloud.server.requestsTo("/api/v3/authentication/cli").size(), 6u) << status;
  }
}

TEST_F(BuildsReadTest, PollTimeout) {
  cloud.buildStatuses = {"pending"};  // for ever
  // `upload --poll` waits for its build under the same limit as `status --poll`, so both must give
  // the same error and the same number of requests.
  for (const std::string command : {"status", "upload"}) {
    std::vector<std::string> args = {"builds",     command, "--game-id",      kGame,  "--poll",
                                     "--interval", "60",    "--poll-timeout", "300ms"};
    if (command == "status") {
      args.insert(args.end(), {"--build-id", "b1"});
    } else {
      // The upload needs a real executable in its folder before it can get as far as polling.
      work.write("Game/game.exe", "MZ");
      args.insert(args.end(),
                  {"--exec-path", "game.exe", "--local-directory", "Game", "--build-type", "major",
                   "--game-version", "1", "--sdk-version", "2", "--no-interactive"});
    }
    cloud.gets = 0;
    // The steady clock is not moved by changes to the system time, which could otherwise distort
    // the measured duration.
    auto started = std::chrono::steady_clock::now();
    auto r = cmd(args);
    auto took = std::chrono::steady_clock::now() - started;
    // An upload polls the build that the platform created for it, not one named on the command
    // line.
    std::string id = command == "status" ? "b1" : FakeCloud::kBuildID;
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_EQ(r.err, "Error: build " + id + " is still pending after 300ms\n");
    // Asked at once, then once more when the limit has passed: the pause of a minute was cut
    // short (a run that waited it out would take a minute at least).
    EXPECT_EQ(cloud.gets.load(), 2);
    EXPECT_THAT(r.out, HasSubstr("🔄 [2] Build " + id + " — status: pending"));
    // Thirty seconds leaves plenty of room for a slow machine and is still well below the
    // one-minute pause.
    EXPECT_LT(took, std::chrono::seconds(30)) << command;
  }

  // The first three values can't be parsed: no number, no unit, and a day, which is not a known
  // unit. The last two parse but leave no time to wait.
  struct Bad {
    std::string value, reason;
  } bad[] = {
      {"x", "time: invalid duration \"x\""},
      {"5", "time: missing unit in duration \"5\""},
      {"1d", "time: unknown unit \"d\" in duration \"1d\""},
      {"0s", "must be greater than zero"},
      {"-1m", "must be greater than zero"},
  };
  for (const auto& b : bad) {
    cloud.server.clearRequests();
    auto r = cmd({"builds", "status", "--game-id", kGame, "--build-id", "b1", "--poll",
                  "--poll-timeout", b.value});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "Error: invalid argument \"" + b.value +
                         "\" for \"--poll-timeout\" flag: " + b.reason + "\n");
    // The value is refused while the arguments are read, before even the token exchange is sent.
    EXPECT_TRUE(cloud.server.requests().empty());
  }
  // The limit as the message gives it: the typed value in its shortest form.
  auto written = cmd({"builds", "status", "--game-id", kGame, "--build-id", "b1", "--poll",
                      "--interval", "1", "--poll-timeout=0.3s"});
  // The interval of 1s is longer than the limit, so the pause is cut here as well.
  EXPECT_EQ(written.err, "Error: build b1 is still pending after 300ms\n");
}

TEST_F(BuildsReadTest, Assign) {
  // Spaces around the ID don't make it invalid, but they are not removed either: the request body
  // below carries them as typed.
  auto r = cmd({"builds", "assign", "--game-id", " " + kGame + " ", "--build-id", "b1", "--env-id",
                "env-7"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(withoutExchange(r.out),
            "ℹ️  Assigning build b1 to environment env-7...\n\n"
            "✅ Build b1 assigned to environment env-7\n"
            "ℹ️  The platform is now provisioning the build for this environment.\n");
  EXPECT_EQ(
      cloud.server.requestsTo("/api/v3/korrin-server/game-builds/deploy-build-to-env").at(0).body,
      R"({"gameVersionId":" )" + kGame + R"( ","buildId":"b1","envId":"env-7"})");
  auto notUUID = cmd({"builds", "assign", "--game-id", "123", "--build-id", "b1", "--env-id", "e"});
  EXPECT_EQ(
      notUUID.err,
      "Error: game-id \"123\" is not a valid UUID — find it on the Environments page in Pelmora\n");
  // `--build-id=` counts as set, so the check for required flags passes and the command's own
  // check for an empty value has to catch it.
  auto empty = cmd({"builds", "assign", "--game-id", kGame, "--build-id=", "--env-id", "e"});
  EXPECT_EQ(empty.err, "Error: build-id is required\n");
}

}  // namespace
}  // namespace orvak::testing
