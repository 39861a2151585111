// The command shell as a user meets it: help, version, unknown words, flags and errors.
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/cli_fixture.hpp"

namespace orvak::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Runs orvak with one argument list after another and compares the exit code, standard output and
// standard error with what a user should see. Two facts decide most of the expectations: whether
// start-up ran, which shows as a "Using config file" line on standard error when a configuration
// file lies in the temporary home, and whether a word was taken as a command, a flag or an extra
// argument. Texts compared whole pin the blank lines and line ends too, while long help texts are
// checked by their start or by a passage.
class ShellTest : public CliTest {};

TEST_F(ShellTest, NoArgumentsPrintsRootHelpWithoutStartUp) {
  // With this file in place, start-up would name it on standard error, so the empty standard error
  // below proves something. Without the file, silence would be no evidence.
  home.write(".orvak/config.json", R"({"access_token":"t"})");
  auto r = run({});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");  // the start-up hook did not run
  EXPECT_THAT(r.out, StartsWith("Orvak CLI is a comprehensive command-line tool"));
  EXPECT_THAT(
      r.out,
      HasSubstr("  orvak builds get --game-id 550e8400-e29b-41d4-a716-446655440000 --build-id "
                "4f0c2a9e-8d7b-4a51-9e0e-2b6f1c3d5a77\n\nUsage:\n  orvak [command]"));
  // Subcommands in alphabetical order; the hidden --env flag is not listed.
  EXPECT_THAT(r.out,
              HasSubstr("  auth        Manage Orvak authentication and access tokens\n"
                        "  builds      Manage game builds with complete upload capabilities\n"
                        "  completion  Generate the autocompletion script for the specified shell\n"
                        "  config      Manage project-level CLI configuration\n"
                        "  help        Help about any command\n"
                        "  version     Display version information\n"));
  EXPECT_THAT(r.out, HasSubstr("--config string"));
  EXPECT_THAT(r.out, Not(HasSubstr("--env")));
  // The root accepts --version all the same; its help just doesn't mention it.
  EXPECT_THAT(r.out, Not(HasSubstr("--version")));
}

TEST_F(ShellTest, HelpFlagAndHelpCommandAgree) {
  auto viaFlag = run({"auth", "status", "--help"});
  auto viaCommand = run({"help", "auth", "status"});
  EXPECT_EQ(viaFlag.exitCode, 0);
  // Comparing the two outputs alone would pass if both were wrong in the same way, so the texts
  // below pin the content as well.
  EXPECT_EQ(viaFlag.out, viaCommand.out);
  EXPECT_THAT(viaFlag.out,
              StartsWith("Show whether an access token is saved in your configuration"));
  EXPECT_THAT(viaFlag.out, HasSubstr("Usage:\n  orvak auth status [flags]\n"));
  EXPECT_THAT(run({"-h"}).out, HasSubstr("Available Commands:"));
}

TEST_F(ShellTest, VersionWithVerboseAndConfigFile) {
  home.write(".orvak/config.json", "{}");
  auto r = run({"version", "--verbose"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_THAT(r.out, StartsWith("Orvak CLI v1.4.21\nCompiler: "));
  // Both notices go to standard error, in this order, which leaves standard output to start with
  // the version line.
  EXPECT_EQ(r.err, "Using config file: " + home.at(".orvak/config.json") +
                       "\n⚠️  Verbose mode enabled — sensitive values (tokens, S3 URLs) are "
                       "masked in output.\n");
}

TEST_F(ShellTest, UnknownCommandAtTheRoot) {
  auto r = run({"frobnicate"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "Error: unknown command \"frobnicate\" for \"orvak\"\nRun 'orvak --help' for usage.\n");

  // "confg" lacks one letter of "config", so a suggestion block stands between the error and the
  // usage hint; "frobnicate" is near no command and gets none.
  auto suggested = run({"confg"});
  EXPECT_EQ(suggested.err,
            "Error: unknown command \"confg\" for \"orvak\"\n\nDid you mean this?\n\tconfig\n\n"
            "Run 'orvak --help' for usage.\n");
}

TEST_F(ShellTest, AMistypedCommandBelowAGroupIsAnError) {
  // suggestions holds the expected names joined by "\n\t", as they are printed: "lst" gives list,
  // then get. In that case x.json is the value of --config and must not be taken for the unknown
  // word. "S" begins "show" only when case is ignored.
  struct Case {
    std::vector<std::string> args;
    std::string group, word, suggestions;
  } cases[] = {
      {{"auth", "set-tokn", "--access-token", "X"}, "orvak auth", "set-tokn", "set-token"},
      {{"builds", "uplaod"}, "orvak builds", "uplaod", "upload"},
      {{"builds", "stats", "--game-id", "g"}, "orvak builds", "stats", "status"},
      {{"--verbose", "builds", "--config", "x.json", "lst"}, "orvak builds", "lst", "list\n\tget"},
      {{"config", "S"}, "orvak config", "S", "show"},
      {{"completion", "bas"}, "orvak completion", "bas", "bash"},
      {{"auth", "bogus"}, "orvak auth", "bogus", ""},
  };
  for (const auto& c : cases) {
    auto r = run(c.args);
    EXPECT_EQ(r.exitCode, 1) << c.word;
    EXPECT_EQ(r.out, "") << c.word;
    // With no suggestion the usage hint follows on the next line. Otherwise a blank line stands
    // before and after the block, so "bas" gives "\n\nDid you mean this?\n\tbash\n\n".
    std::string hint =
        c.suggestions.empty() ? "\n" : "\n\nDid you mean this?\n\t" + c.suggestions + "\n\n";
    EXPECT_EQ(r.err, "Error: unknown command \"" + c.word + "\" for \"" + c.group + "\"" + hint +
                         "Run '" + c.group + " --help' for usage.\n");
  }
  EXPECT_FALSE(std::filesystem::exists(home.at(".orvak")));  // nothing ran: set-tokn saved no token
}

TEST_F(ShellTest, AGroupAloneShowsItsHelpAndALeafTakesExtraWords) {
  auto group = run({"builds"});
  EXPECT_EQ(group.exitCode, 0);
  EXPECT_THAT(group.out, StartsWith("Upload, list, and manage your game builds"));
  auto help = run({"auth", "--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_THAT(help.out, HasSubstr("  logout      Logout and clear stored credentials\n"));
  // Unlike a group, which reports a word it doesn't know, a command without subcommands takes the
  // words as arguments, and version ignores them.
  auto leaf = run({"version", "extra", "words"});
  EXPECT_EQ(leaf.exitCode, 0);
  EXPECT_THAT(leaf.out, StartsWith("Orvak CLI v"));
}

TEST_F(ShellTest, FlagErrorsPrintUsageOnlyForRootVersionAndGroups) {
  auto version = run({"version", "--bogus"});
  EXPECT_EQ(version.exitCode, 1);
  EXPECT_THAT(version.err,
              StartsWith("Error: unknown flag: --bogus\nUsage:\n  orvak version [flags]\n"));

  // The message names the flag without its value, and the whole-text comparison shows that no
  // usage follows it.
  auto leaf = run({"auth", "status", "--bogus=1"});
  EXPECT_EQ(leaf.exitCode, 1);
  EXPECT_EQ(leaf.err, "Error: unknown flag: --bogus\n");

  // --config is the last word, so nothing is left to be its value.
  auto missingValue = run({"auth", "status", "--config"});
  EXPECT_EQ(missingValue.err, "Error: flag needs an argument: --config\n");
}

TEST_F(ShellTest, RequiredFlagsAreCheckedAfterStartUp) {
  home.write(".orvak/config.json", "{}");
  auto r = run({"auth", "set-token"});
  EXPECT_EQ(r.exitCode, 1);
  // The configuration line comes before the error, which shows that start-up had finished when the
  // missing flag was noticed.
  EXPECT_EQ(r.err, "Using config file: " + home.at(".orvak/config.json") +
                       "\nError: required flag(s) \"access-token\" not set\n");
}

TEST_F(ShellTest, MissingHomeEndsStartUp) {
  // The options are filled in by hand because the home must be empty here, while the fixture's run
  // works with its temporary home.
  RunOptions o;
  o.home = "";
  o.cwd = work.path();
  auto r = runOrvak({"auth", "status"}, o);
  EXPECT_EQ(r.exitCode, 1);
#ifdef _WIN32
  EXPECT_EQ(r.err, "Error: %userprofile% is not defined\n");
#else
  EXPECT_EQ(r.err, "Error: $HOME is not defined\n");
#endif
}

}  // namespace
}  // namespace orvak::testing
