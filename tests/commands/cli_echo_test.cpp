/*
 * Checks the echo of an upload: a command line that, pasted into a shell, repeats the same upload.
 * generateCLICommand turns a BuildUpload into flags on continued lines, quoting the values that
 * need it. One test compares the complete text for chosen uploads, one the quoting of single
 * values for both shells, and the last runs the echo in bash and compares the arguments that
 * arrive. So the first two fix the wording, and the last shows that the wording means what it
 * should.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/cli_echo.hpp"
#include "support/run_orvak.hpp"
#include "support/temp_dir.hpp"

namespace orvak::commands {
namespace {

#ifdef _WIN32
// PowerShell continues a line with a backtick where a POSIX shell uses a backslash. Either has to
// be the very last character before the line break, with no space after it.
constexpr const char* kNext = " `\n  ";
#else
constexpr const char* kNext = " \\\n  ";
#endif

// The lines of an echoed command, joined as the platform's shell continues a line.
std::string lines(const std::vector<std::string>& pieces) {
  // The separator goes in front of each piece but the first, so the last line ends without a
  // continuation; with one, a shell would wait for more input.
  std::string out;
  for (size_t i = 0; i < pieces.size(); ++i) out += (i > 0 ? kNext : "") + pieces[i];
  return out;
}

TEST(GenerateCLICommand, Forms) {
  constexpr const char* id = "550e8400-e29b-41d4-a716-446655440000";
  // The values are chosen so that both shells quote them alike, which lets one expected text serve
  // every platform with only kNext differing. An empty SDK version, major build, base build or
  // changes text drops its flag, while the other empty values are echoed as ''.
  struct Case {
    const char* name;
    std::string gameID, buildType, creationType, gameVersion, sdkVersion, majorBuildID, baseBuildID,
        execPath, localDirectory, changes;
    bool skip;
    std::string want;
    // Comes last and has a default, so the cases without patterns can leave it out.
    std::vector<std::string> exclude = {};
  } cases[] = {
      {"new major build: nine lines, plain values bare", id, "major", "new", "1.2.3", "4.0.21", "",
       "", "game.exe", "Builds/Windows", "", false,
       lines({"orvak builds upload", "--game-id 550e8400-e29b-41d4-a716-446655440000",
              "--build-type major", "--build-creation-type new", "--game-version 1.2.3",
              "--sdk-version 4.0.21", "--exec-path game.exe", "--local-directory Builds/Windows",
              "--no-interactive"})},
      {"sdkFree without SDK version", id, "major", "sdkFree", "1.0", "", "", "", "game.exe", "out",
       "", false,
       lines({"orvak builds upload", "--game-id 550e8400-e29b-41d4-a716-446655440000",
              "--build-type major", "--build-creation-type sdkFree", "--game-version 1.0",
              "--exec-path game.exe", "--local-directory out", "--no-interactive"})},
      {"minor with major build, base build, changes and skip switch", id, "minor", "new", "1.2.4",
       "4.0.21", "b-1", "base-9", "bin/game.exe", "out", "Fixed the crash", true,
       lines({"orvak builds upload", "--game-id 550e8400-e29b-41d4-a716-446655440000",
              "--build-type minor", "--build-creation-type new", "--game-version 1.2.4",
              "--sdk-version 4.0.21", "--major-build-id b-1", "--base-build-id base-9",
              "--exec-path bin/game.exe", "--local-directory out",
              "--changes-description 'Fixed the crash'", "--skip-file-registration",
              "--no-interactive"})},
      {"minor without SDK: major build right after the game version; backslashes quoted", id,
       "minor", "sdkFree", "2.0", "", "b-2", "", "bin\\game.exe", "C:\\Builds\\Windows", "", false,
       lines({"orvak builds upload", "--game-id 550e8400-e29b-41d4-a716-446655440000",
              "--build-type minor", "--build-creation-type sdkFree", "--game-version 2.0",
              "--major-build-id b-2", "--exec-path 'bin\\game.exe'",
              "--local-directory 'C:\\Builds\\Windows'", "--no-interactive"})},
      {"exclude patterns: one flag each, quoted, after the changes",
       id,
       "major",
       "new",
       "1.0",
       "4",
       "",
       "",
       "game.exe",
       "out",
       "Fix",
       true,
       lines({"orvak builds upload", "--game-id 550e8400-e29b-41d4-a716-446655440000",
              "--build-type major", "--build-creation-type new", "--game-version 1.0",
              "--sdk-version 4", "--exec-path game.exe", "--local-directory out",
              "--changes-description Fix", "--exclude '*.pdb'", "--exclude 'Saved/**'",
              "--exclude 'Level [old].pak'", "--skip-file-registration", "--no-interactive"}),
       {"*.pdb", "Saved/**", "Level [old].pak"}},
      {"empty values are quoted, types too when not plain", "", "a b", "", "", "", "", "", "", "",
       "", false,
       lines({"orvak builds upload", "--game-id ''", "--build-type 'a b'",
              "--build-creation-type ''", "--game-version ''", "--exec-path ''",
              "--local-directory ''", "--no-interactive"})},
  };
  // The fields are copied by name, since several neighbouring strings in Case could be swapped
  // without a compile error.
  for (const auto& c : cases) {
    builds::BuildUpload upload;
    upload.gameVersionID = c.gameID;
    upload.buildType = c.buildType;
    upload.buildCreationType = c.creationType;
    upload.gameVersion = c.gameVersion;
    upload.sdkVersion = c.sdkVersion;
    upload.majorBuildID = c.majorBuildID;
    upload.baseBuildID = c.baseBuildID;
    upload.execPath = c.execPath;
    upload.localDirectory = c.localDirectory;
    upload.changesDescription = c.changes;
    upload.skipFileRegistration = c.skip;
    upload.exclude = c.exclude;
    // Fields the echo never repeats stay out of it.
    upload.runtimeEnvironment = "linux";
    // If the echo began to print the environment or the request ID, every expected text above
    // would stop matching.
    upload.requestID = "req-1";
    EXPECT_EQ(generateCLICommand(upload), c.want) << c.name;
  }
}

TEST(ShellQuote, POSIXAndPowerShellForms) {
  // Both quoting functions are compiled on every platform, so each is tested everywhere. An
  // apostrophe shows the difference: POSIX closes the quotes, adds an escaped one and opens them
  // again, giving 'it'\''s', while PowerShell doubles it, giving 'it''s'. PowerShell also takes
  // curly quotes for quotes, so they are doubled too.
  struct Case {
    std::string value, posix, powershell;
  } cases[] = {
      {"Builds/Win64-1.2_3:x", "Builds/Win64-1.2_3:x", "Builds/Win64-1.2_3:x"},
      {"a=b@c,d+e", "a=b@c,d+e", "'a=b@c,d+e'"},  // splatting and arrays in PowerShell
      {"", "''", "''"},
      {"two words", "'two words'", "'two words'"},
      {"it's", "'it'\\''s'", "'it''s'"},
      {"$HOME `id`", "'$HOME `id`'", "'$HOME `id`'"},
      {"\u2018smart\u2019", "'\u2018smart\u2019'", "'\u2018\u2018smart\u2019\u2019'"},
      {"C:\\Builds", "'C:\\Builds'", "'C:\\Builds'"},
      // Control characters never reach the terminal that shows the echo.
      {"a\tb", "$'a\\x09b'", "\"a$([char]0x09)b\""},
      {"\x1b]0;t\x07 it's $x\\", "$'\\x1b]0;t\\x07 it\\'s $x\\\\'",
       "\"$([char]0x1b)]0;t$([char]0x07) it's `$x\\\""},
      {"x\xc2\x9by", "$'x\\xc2\\x9by'", "\"x$([char]0x9b)y\""},
  };
  // Control characters switch to another form. POSIX writes them byte by byte inside $'...', so
  // U+009B becomes \xc2\x9b, while PowerShell inserts the single character [char]0x9b in double
  // quotes. In that form a dollar sign needs a backtick and an apostrophe needs nothing.
  for (const auto& c : cases) {
    EXPECT_EQ(posixShellQuote(c.value), c.posix) << c.value;
    EXPECT_EQ(powerShellQuote(c.value), c.powershell) << c.value;
  }
}

// The echoed command pasted into bash runs a stand-in `orvak` that prints each argument it got
// on a line of its own, NUL-terminated: every value arrives exactly as it was typed.
TEST(GenerateCLICommand, PastedIntoBashGivesBackTheValuesTyped) {
#ifdef _WIN32
  GTEST_SKIP() << "the POSIX form is pasted into bash, which Windows does not have";
#else
  testing::TempDir dir;
  std::string stub =
      dir.write("bin/orvak", "#!/bin/bash\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done\n");
  // Bash runs a program found through PATH only if it is executable, so the stub needs the x bit
  // before the first command.
  ASSERT_EQ(testing::runProgram("/bin/chmod", {"+x", stub}, {.home = dir.path()}).exitCode, 0);

  // Each value holds something bash would act on if it were left unquoted, or something a quoting
  // rule could break, such as an apostrophe, a line break or nothing at all. The last literal is
  // split in two because a hex escape takes as many digits as it can, and the "c" of "csi" would
  // become part of \x9b.
  const std::vector<std::string> nasty = {
      "$HOME",
      "`id`",
      "$(id)",
      "tab\there",
      "line\nbreak",
      "it's",
      "say \"hi\"",
      "two  spaces",
      "",
      "Größe 日本",
      "back\\slash",
      "!event",
      "*glob?",
      "a;b|c&d",
      "~user",
      "'",
      "''\\''",
      "#comment",
      "\x1b]0;owned\x07\x1b[2J it's \\",
      "c1\xc2\x9b"
      "csi",
  };
  for (const std::string& v : nasty) {
    builds::BuildUpload upload;
    // Every text field gets the same value, so a flag that skipped the quoting would show up
    // whichever one it is.
    for (auto field :
         {&builds::BuildUpload::gameVersionID, &builds::BuildUpload::buildType,
          &builds::BuildUpload::buildCreationType, &builds::BuildUpload::gameVersion,
          &builds::BuildUpload::sdkVersion, &builds::BuildUpload::majorBuildID,
          &builds::BuildUpload::baseBuildID, &builds::BuildUpload::execPath,
          &builds::BuildUpload::localDirectory, &builds::BuildUpload::changesDescription}) {
      upload.*field = v;
    }
    upload.skipFileRegistration = true;
    std::string command = generateCLICommand(upload);
    testing::RunOptions o;
    o.home = dir.path();
    // The stub's folder is put first in PATH so that `orvak` finds it rather than an installed
    // program. The echo starts on a line of its own, after the assignment, just as it would be
    // pasted.
    auto r =
        testing::runProgram("/bin/bash", {"-c", "PATH=" + dir.at("bin") + ":$PATH\n" + command}, o);
    ASSERT_EQ(r.exitCode, 0) << r.err << command;
    std::vector<std::string> args;
    // An argument can't contain NUL, so splitting there is exact even for values with line breaks.
    // For "builds\0upload\0" the first end is 6, the next start 7, the second end 13, and the loop
    // stops at 14, the length. An empty argument gives an empty string and is kept, not skipped.
    for (size_t at = 0; at < r.out.size();) {
      size_t end = r.out.find('\0', at);
      args.push_back(r.out.substr(at, end - at));
      at = end + 1;
    }
    std::vector<std::string> want = {"builds", "upload"};
    // Listed in the order in which the echo prints its flags, because the arguments are compared
    // as a sequence.
    for (const char* name : {"--game-id", "--build-type", "--build-creation-type", "--game-version",
                             "--sdk-version", "--major-build-id", "--base-build-id", "--exec-path",
                             "--local-directory", "--changes-description"}) {
      want.push_back(name);
      // Optional values are left out when empty.
      if (v.empty() &&
          (std::string(name) == "--sdk-version" || std::string(name) == "--major-build-id" ||
           std::string(name) == "--base-build-id" ||
           std::string(name) == "--changes-description")) {
        // Takes back the name pushed just above, since a flag that is left out brings neither a
        // name nor a value.
        want.pop_back();
        continue;
      }
      // For a required flag with an empty value this expects an empty argument of its own. Had the
      // echo written nothing instead of '', the next flag would arrive in its place.
      want.push_back(v);
    }
    // The two switches take no value and close the command, as in the texts of the first test.
    want.push_back("--skip-file-registration");
    want.push_back("--no-interactive");
    EXPECT_EQ(args, want) << command;
  }
#endif
}

}  // namespace
}  // namespace orvak::commands
