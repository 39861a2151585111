/*
 * Runs the completion command for each shell and checks what the generated script offers. The bash
 * and fish cases go end to end: the script is written to the work folder, loaded by the real shell
 * and asked about a partial command line, and the reply is compared as plain text. The zsh and
 * PowerShell scripts are checked by text fragments alone. Cases that need a shell skip themselves
 * on Windows, and the fish ones also where fish is not installed.
 */
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/cli_fixture.hpp"

namespace orvak::testing {
namespace {

using ::testing::HasSubstr;

class CompletionTest : public CliTest {
 protected:
  // Sources the bash script and asks its completion function about a command line.
  std::string complete(const std::string& line) {
    // The script is generated anew on each call, so a probe sees what the program under test
    // prints now. The line is placed between single quotes in the probe, so it must not contain a
    // single quote itself.
    auto script = run({"completion", "bash"});
    EXPECT_EQ(script.exitCode, 0);
    work.write("orvak.bash", script.out);
    // Rebuilds by hand the variables bash sets before calling a completion function. `read` drops
    // a trailing blank, so a line ending in a space gets an empty last word: "orvak auth " becomes
    // orvak, auth and "", and COMP_CWORD is 2, the word about to be typed. Without that step the
    // function would complete "auth" again. The candidates are echoed joined by spaces, so no
    // candidates gives a bare newline.
    std::string probe =
        "source " + work.at("orvak.bash") + "\nCOMP_LINE='" + line +
        "'\nread -ra COMP_WORDS <<< \"$COMP_LINE\"\n"
        "[[ \"$COMP_LINE\" == *' ' ]] && COMP_WORDS+=('')\n"
        "COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))\n_orvak\necho \"${COMPREPLY[*]}\"\n";
    RunOptions o;
    o.home = home.path();
    auto r = runProgram("/bin/bash", {"-c", probe}, o);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
  }
};

TEST_F(CompletionTest, BashCompletesCommandsAndFlags) {
#ifdef _WIN32
  // GTEST_SKIP returns from the test at run time; the lines below are still compiled on Windows.
  GTEST_SKIP() << "the bash script is tried in bash, which Windows does not have";
#endif
  EXPECT_EQ(complete("orvak co"), "completion config\n");
  EXPECT_EQ(complete("orvak auth s"), "set-token status\n");
  // The value x.json must not be taken for a command, or the position would no longer be "auth".
  EXPECT_EQ(complete("orvak --config x.json auth "), "logout set-token status\n");
  EXPECT_EQ(complete("orvak auth set-token --acc"), "--access-token\n");
  EXPECT_EQ(complete("orvak config init --"),
            "--access-token --ca-bundle --config --help --output --quiet --verbose\n");
}

TEST_F(CompletionTest, BashOffersTheFixedValuesOfAFlag) {
#ifdef _WIN32
  GTEST_SKIP() << "the bash script is tried in bash, which Windows does not have";
#endif
  struct Case {
    // `candidates` is the whole reply, in the script's order. The same flag can differ by command:
    // --output offers text and json under builds upload, but nothing under config init, where it
    // names a file.
    std::string line, candidates;
  } cases[] = {
      {"orvak builds upload --build-type ", "major minor\n"},
      {"orvak builds upload --game-version 1.0 --build-creation-type s", "sdkFree\n"},
      {"orvak builds upload --output ", "text json\n"},
      {"orvak builds list --sort-order ", "asc desc\n"},
      {"orvak --verbose builds list --game-id G --sort-order d", "desc\n"},
      // Flags without fixed values are left to the shell (file names), not given commands.
      {"orvak builds upload --local-directory ", "\n"},
      {"orvak config init --output ", "\n"},
      {"orvak --config ", "\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(complete(c.line), c.candidates) << c.line;
}

TEST_F(CompletionTest, FishSkipsFlagValues) {
#ifdef _WIN32
  GTEST_SKIP() << "the fish script is tried in fish, which Windows does not have";
#else
  const std::string fish = "/usr/bin/fish";
  // Checked at run time because fish is optional; a missing shell gives a skip, not a failure.
  if (!std::filesystem::exists(fish))
    GTEST_SKIP() << "fish is not installed (scripts/setup.sh installs it)";
  auto script = run({"completion", "fish"});
  ASSERT_EQ(script.exitCode, 0);
  work.write("orvak.fish", script.out);
  // The candidates fish offers for a command line, without their descriptions.
  auto complete = [&](const std::string& line) {
    RunOptions o;
    o.home = home.path();
    // --no-config keeps the machine's own fish settings out of the result. `complete -C` prints a
    // candidate, a tab and its description, and the replace cuts from the tab on, leaving one
    // candidate per line.
    auto r = runProgram(fish,
                        {"--no-config", "-c",
                         "source " + work.at("orvak.fish") + "; complete -C '" + line +
                             "' | string replace -r '\\t.*' ''"},
                        o);
    // The status is that of `string replace`, which is 0 only if it replaced something, so a line
    // with no described candidates fails here too.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
  };
  struct Case {
    std::string line, candidates;
  } cases[] = {
      {"orvak au", "auth\n"},
      {"orvak --config x.json builds st", "status\n"},
      {"orvak --config=x.json builds st", "status\n"},
      {"orvak --verbose builds st", "status\n"},
      {"orvak builds list --game-id G --sort-", "--sort-by\n--sort-order\n"},
      {"orvak builds status --game-id G --build-id B --poll-t", "--poll-timeout\n"},
      {"orvak --access-token T auth s", "set-token\nstatus\n"},
      {"orvak builds list --sort-order ", "asc\ndesc\n"},
      {"orvak builds upload --build-type ", "major\nminor\n"},
      {"orvak builds upload --build-creation-type ", "new\nsdkFree\n"},
      {"orvak builds get --output j", "json\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(complete(c.line), c.candidates) << c.line;
#endif
}

// These are fragments that a shell needs to register the script, plus some flag values, so a
// change of quoting or indentation in the generators shows up here.
TEST_F(CompletionTest, EveryShellGetsAScript) {
  EXPECT_THAT(run({"completion", "zsh"}).out, HasSubstr("#compdef orvak"));
  EXPECT_THAT(run({"completion", "fish"}).out,
              HasSubstr("complete -c orvak -n '__orvak_at \\'auth\\'' -a 'set-token'"));
  auto powershell = run({"completion", "powershell"}).out;
  EXPECT_THAT(powershell, HasSubstr("Register-ArgumentCompleter -Native -CommandName 'orvak'"));
  EXPECT_THAT(powershell, HasSubstr("    'builds list --sort-order' = @('asc', 'desc')\n"));
  EXPECT_THAT(powershell, HasSubstr("    'builds upload --build-type' = @('major', 'minor')\n"));
}

}  // namespace
}  // namespace orvak::testing
