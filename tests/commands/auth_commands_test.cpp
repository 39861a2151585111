/*
 * Runs the `auth` subcommands as a user would and compares exit codes, output text and the saved
 * config file, mostly byte for byte. A test seeds a config file under home or work where it needs
 * one, calls run() from CliTest with arguments and sometimes environment variables, then reads the
 * file back. Together the tests fix two different ways of writing: set-token writes a fixed set of
 * four keys, while logout rewrites the keys the file already has. They also fix the order in which
 * variables, flags and the file win over each other.
 */
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/cli_fixture.hpp"
#include "support/file_mode.hpp"
#include "util/text.hpp"

namespace orvak::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class AuthTest : public CliTest {};

// Long enough to be shown in part: status prints its first eight and last four characters,
// abcdefgh...ABCD.
const std::string kToken = "abcdefghijklmnopqrstuvwxyz0123456789ABCD";  // 40 characters

TEST_F(AuthTest, SetTokenOnAFreshMachine) {
  auto r = run({"auth", "set-token", "--access-token", kToken});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The environment is blank because set-token reports what it stores. The production default that
  // status shows is not written to the file.
  EXPECT_EQ(r.out, "✅ Access token saved successfully!\nEnvironment: \nConfig saved to: " +
                       home.at(".orvak/config.json") + "\n");
  // All four keys are written even when empty, in this order, with two-space indents and no
  // newline at the end.
  EXPECT_EQ(home.read(".orvak/config.json"),
            "{\n  \"access_token\": \"" + kToken +
                "\",\n  \"environment\": \"\",\n  \"api_base_url\": \"\",\n  \"cloud_builds_url\": "
                "\"\"\n}");
  // The file holds the token, so only its owner may read or write it; the folder itself stays open
  // to listing.
  expectFileMode(home.at(".orvak/config.json"), 0600);
  expectFileMode(home.at(".orvak"), 0755);
}

TEST_F(AuthTest, SetTokenKeepsTheEnvironmentAndCustomURLs) {
  home.write(
      ".orvak/config.json",
      R"({"access_token":"old","api_base_url":"https://custom/api","cloud_builds_url":"https://c"})");
  // The seeded file has no environment key, so staging can only come from the flag, while both
  // custom URLs have to survive from the file.
  auto r = run({"--env", "staging", "auth", "set-token", "--access-token", "T"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("Environment: staging\n"));
  EXPECT_EQ(home.read(".orvak/config.json"),
            "{\n  \"access_token\": \"T\",\n  \"environment\": \"staging\",\n  \"api_base_url\": "
            "\"https://custom/api\",\n  \"cloud_builds_url\": \"https://c\"\n}");
  // A preset URL is not kept: it follows the environment.
  home.write(".orvak/config.json",
             R"({"cloud_builds_url":"https://api.staging.orvak.io/api/v3/cloud-builds"})");
  // The seeded URL is staging's, yet the file names no environment, so it has to be recognised as
  // a preset by its value alone. This run passes no --env either, and both fields end up empty.
  ASSERT_EQ(run({"auth", "set-token", "--access-token", "T"}).exitCode, 0);
  EXPECT_EQ(home.read(".orvak/config.json"),
            "{\n  \"access_token\": \"T\",\n  \"environment\": \"\",\n  \"api_base_url\": \"\",\n"
            "  \"cloud_builds_url\": \"\"\n}");
}

TEST_F(AuthTest, SetTokenIntoAnUnwritableHomeLeavesNothingBehind) {
  // A plain file where the folder belongs makes mkdir fail even for an administrator, which taking
  // away permissions would not.
  home.write(".orvak", "not a folder");
  auto r = run({"auth", "set-token", "--access-token", kToken});
  EXPECT_EQ(r.exitCode, 1);
  // The match ends at "mkdir " because the path and the system's own wording come after it.
  EXPECT_THAT(r.err,
              HasSubstr("Error: failed to save config: failed to create config directory: mkdir "));
  EXPECT_THAT(r.err + r.out, Not(HasSubstr(kToken)));
}

TEST_F(AuthTest, StatusMasksTheToken) {
  struct Case {
    // Eight leading and four trailing characters would reveal a token of 12 completely, so that
    // one is shown as *** and only a longer one is shown in part.
    std::string token, shown;
  } cases[] = {{kToken, "abcdefgh...ABCD"}, {"123456789012", "***"}};
  for (const auto& c : cases) {
    home.write(".orvak/config.json", R"({"access_token":")" + c.token + R"("})");
    // --verbose must leave standard output unchanged. Standard error is not compared exactly, so
    // debug lines may appear there.
    for (auto args : {std::vector<std::string>{"auth", "status"},
                      std::vector<std::string>{"--verbose", "auth", "status"}}) {
      auto r = run(args);
      EXPECT_EQ(r.exitCode, 0);
      EXPECT_EQ(
          r.out,
          "🔐 Token Status:\nEnvironment: production\nStatus: ✅ Token saved\nℹ️  Access "
          "Token: " +
              c.shown + "\n");
      // Standard output was already compared in full; what this adds is standard error, where a
      // verbose run could print the token.
      if (c.token.size() > 12) {
        EXPECT_THAT(r.out + r.err, Not(HasSubstr(c.token)));
      }
    }
  }
}

TEST_F(AuthTest, StatusLooksUpTheFlagAndTheEnvironment) {
  // With no file, flag or variable, the environment falls back to production and the missing token
  // is reported on standard output.
  auto none = run({"auth", "status"});
  EXPECT_EQ(none.out,
            "🔐 Token Status:\nEnvironment: production\nStatus: ❌ No token saved\n"
            "Use 'orvak auth set-token --access-token <token>' to save a token\n");
  // No file exists here, so a token given by flag alone counts as saved.
  auto flag = run({"--access-token", kToken, "--env", "staging", "auth", "status"});
  EXPECT_THAT(flag.out, HasSubstr("Environment: staging\nStatus: ✅ Token saved\n"));
  // The variable wins over the flag.
  auto overridden =
      run({"--env", "staging", "auth", "status"}, {{"ORVAK_ENVIRONMENT", "development"}});
  EXPECT_THAT(overridden.out, HasSubstr("Environment: development\n"));
  // Names are matched with their case, so "Production" is refused rather than read as production.
  auto bad = run({"--env", "Production", "auth", "status"});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_EQ(bad.err,
            "Error: failed to load config: unknown environment \"Production\": must be "
            "'production', 'staging', or "
            "'development'\n");
}

TEST_F(AuthTest, ConfigFlagReadsThatFile) {
  work.write("x.json", R"({"environment":"staging"})");
  auto r = run({"--env", "development", "--config", "./x.json", "auth", "status"});
  // The notice goes to standard error and repeats the path as typed, with its leading "./".
  EXPECT_EQ(r.err, "Using config file: ./x.json\n");
  EXPECT_THAT(r.out, HasSubstr("Environment: development\n"));
  // Without --env the file's own value shows, which proves that the flag replaced it in the run
  // before.
  auto fromFile = run({"--config", "./x.json", "auth", "status"});
  EXPECT_THAT(fromFile.out, HasSubstr("Environment: staging\n"));
}

TEST_F(AuthTest, LogoutRewritesTheFileWithSortedKeys) {
  home.write(".orvak/config.json", R"({"access_token":"T","api_base_url":"https://custom/api"})");
  // The mode is set by hand so that the check after logout shows the rewrite keeping 0600.
  std::filesystem::permissions(home.at(".orvak/config.json"), std::filesystem::perms(0600));
  auto r = run({"auth", "logout"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(
      r.out,
      "✅ Access token removed successfully!\nAccess token has been removed from configuration.\n");
  // The token is emptied but its key stays, and the keys that set-token would add are not put in.
  EXPECT_EQ(home.read(".orvak/config.json"),
            "{\n  \"access_token\": \"\",\n  \"api_base_url\": \"https://custom/api\"\n}");
  expectFileMode(home.at(".orvak/config.json"), 0600);
  EXPECT_THAT(run({"auth", "status"}).out, HasSubstr("Status: ❌ No token saved\n"));
}

TEST_F(AuthTest, LogoutWithoutAFile) {
  auto r = run({"auth", "logout"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "Error: failed to update config: Config File \".orvak/config\" Not Found in " +
                       util::quote("[" + home.path() + "]") + "\n");

  // Only the default location has to exist already: a file named with --config is created, holding
  // nothing but the empty token.
  auto created = run({"--config", "new.json", "auth", "logout"});
  EXPECT_EQ(created.exitCode, 0) << created.err;
  EXPECT_EQ(work.read("new.json"), "{\n  \"access_token\": \"\"\n}");
  expectFileMode(work.at("new.json"), 0644);
}

TEST_F(AuthTest, LogoutChangesTheTokenOnly) {
  // The file's keys stay as the file has them, whatever the flags and the environment say;
  // nothing of the run (markers, flags) is added.
  work.write("cfg.json",
             R"({"Access_Token":"T","environment":"staging","api_base_url":"https://custom/api",)"
             R"("extra":{"list":[1,2]},"verbose":true})");
  // Each flag and variable here disagrees with the file, so a value leaking from the run into the
  // rewrite would show in the comparison.
  auto r = run({"--config", "cfg.json", "--verbose", "--env", "development", "--access-token", "X",
                "auth", "logout"},
               {{"ENVIRONMENT", "production"}, {"API_BASE_URL", "https://other"}});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The token's key is found whatever its case and keeps its spelling. The unknown nested value
  // survives, indented two more spaces per level.
  EXPECT_EQ(work.read("cfg.json"),
            "{\n  \"Access_Token\": \"\",\n  \"api_base_url\": \"https://custom/api\",\n"
            "  \"environment\": \"staging\",\n  \"extra\": {\n    \"list\": [\n      1,\n      2\n "
            "   ]\n  },\n"
            "  \"verbose\": true\n}");
  // The file stays usable with --config: its environment is still one orvak knows.
  EXPECT_THAT(run({"--config", "cfg.json", "auth", "status"}).out,
              HasSubstr("Environment: staging\nStatus: ❌ No token saved\n"));

  // A file that is no longer valid JSON is left alone.
  work.write("cfg.json", "{broken");
  auto broken = run({"--config", "cfg.json", "auth", "logout"});
  EXPECT_EQ(broken.exitCode, 1);
  EXPECT_EQ(broken.err,
            "Error: failed to update config: While parsing config: invalid JSON in cfg.json\n");
  // Parsing has to fail before the file is opened for writing, or its content would be lost.
  EXPECT_EQ(work.read("cfg.json"), "{broken");
}

}  // namespace
}  // namespace orvak::testing
