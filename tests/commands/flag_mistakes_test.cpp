// Mistakes on the command line are refused before any request, naming the flag, and an unknown
// flag is answered with the nearest one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/cli_fixture.hpp"
#include "support/fake_cloud.hpp"

namespace orvak::testing {
namespace {

// Each test gets its own fake server, and `cmd` passes the environment that leads the program to
// it. A request sent by mistake would thus be recorded there and noticed.
class FlagMistakesTest : public CliTest {
 protected:
  void SetUp() override { cloud.start(); }
  RunResult cmd(const std::vector<std::string>& args) { return run(args, cloud.cliEnv()); }
  FakeCloud cloud;
};

TEST_F(FlagMistakesTest, RefusedBeforeAnyRequestWithTheFlagNamed) {
  work.write("Game/game.exe", "MZ");
  // A complete set of upload arguments, so the flag appended by a case is the single thing wrong
  // with it.
  const std::vector<std::string> upload = {
      "builds",        "upload",   "--game-id",         kGame,
      "--exec-path",   "game.exe", "--local-directory", "Game",
      "--build-type",  "major",    "--game-version",    "1.0.0",
      "--sdk-version", "4.0.21",   "--no-interactive"};
  // Takes the list by value and returns the extended copy, leaving `upload` unchanged for the
  // other cases.
  auto with = [](std::vector<std::string> args, std::initializer_list<std::string> more) {
    args.insert(args.end(), more);
    return args;
  };
  struct Case {
    std::vector<std::string> args;
    // The whole of stderr. A near miss gets a suggestion, --gameid giving --game-id, while
    // --frobnicate resembles nothing and gets the first line alone. Values are case-sensitive, so
    // DESC is refused although desc is allowed.
    std::string err;
  } cases[] = {
      {{"builds", "status", "--game-id", kGame, "--build-id", "b1", "--poll", "--interval", "-5"},
       "Error: invalid argument \"-5\" for \"--interval\" flag: must be 0 or more\n"},
      {with(upload, {"--poll", "--interval=-1"}),
       "Error: invalid argument \"-1\" for \"--interval\" flag: must be 0 or more\n"},
      {{"builds", "list", "--game-id", kGame, "--sort-order", "up"},
       "Error: invalid argument \"up\" for \"--sort-order\" flag: must be asc or desc\n"},
      {{"builds", "list", "--game-id", kGame, "--sort-order", "DESC"},
       "Error: invalid argument \"DESC\" for \"--sort-order\" flag: must be asc or desc\n"},
      {{"builds", "list", "--gameid", kGame},
       "Error: unknown flag: --gameid\n\nDid you mean this?\n\t--game-id\n\n"},
      {with(upload, {"--dryrun"}),
       "Error: unknown flag: --dryrun\n\nDid you mean this?\n\t--dry-run\n\n"},
      {{"builds", "get", "--game-id", kGame, "--build", "b1"},
       "Error: unknown flag: --build\n\nDid you mean this?\n\t--build-id\n\n"},
      {{"builds", "status", "--game-id", kGame, "--build-id", "b1", "--pol"},
       "Error: unknown flag: --pol\n\nDid you mean this?\n\t--poll\n\n"},
      {{"builds", "list", "--game-id", kGame, "--frobnicate"},
       "Error: unknown flag: --frobnicate\n"},
  };
  for (const auto& c : cases) {
    // Labels a failure with the subcommand and last argument, such as "list up"; each case
    // therefore needs at least two arguments.
    SCOPED_TRACE(c.args[1] + " " + c.args.back());
    auto r = cmd(c.args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
  // Checked once after the loop, so it covers every case above: none may reach the server, not
  // even to log in.
  EXPECT_TRUE(cloud.server.requests().empty());
}

TEST_F(FlagMistakesTest, TheValuesThatStayAllowed) {
  // No pause between checks, and either order, as before.
  cloud.buildStatuses = {"pending", "ready"};
  // Zero is the lowest interval allowed, next to the refused -1. The first status is pending, so
  // the command has to check again before it sees ready and exits with 0.
  auto polled = cmd(
      {"builds", "status", "--game-id", kGame, "--build-id", "b1", "--poll", "--interval", "0"});
  EXPECT_EQ(polled.exitCode, 0) << polled.err;
  // An empty value, as in "--sort-order=", is accepted like asc and desc. The joined form keeps it
  // a single argument.
  for (const char* order : {"asc", "desc", ""}) {
    auto listed = cmd({"builds", "list", "--game-id", kGame, std::string("--sort-order=") + order});
    EXPECT_EQ(listed.exitCode, 0) << order << listed.err;
  }
}

}  // namespace
}  // namespace orvak::testing
