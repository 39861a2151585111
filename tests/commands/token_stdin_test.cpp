// `--access-token -` reads the token from standard input, for `auth set-token` and as the global
// flag, so that no token has to stand on the command line.
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/cli_fixture.hpp"
#include "support/fake_cloud.hpp"

namespace orvak::testing {
namespace {

using ::testing::HasSubstr;

// Feeds a token to orvak through standard input and checks where it ends up: in the configuration
// file for auth set-token, and nowhere on disk for the global flag. An empty line is refused in
// both uses, before anything is saved or sent.
class TokenStdinTest : public CliTest {};

const std::string kStdinToken = "stdin-token-0123456789abcdefghijklmnopqr";

TEST_F(TokenStdinTest, SetTokenReadsOneLineWithoutItsLineEnding) {
  // The token ends at the first line end, LF or CRLF, or at the end of the input; a second line is
  // ignored.
  for (const std::string& input :
       {kStdinToken + "\n", kStdinToken + "\r\n", kStdinToken, kStdinToken + "\nsecond line\n"}) {
    auto r = run({"auth", "set-token", "--access-token", "-"}, {}, input);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.find(kStdinToken), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find(kStdinToken), std::string::npos) << r.err;
    // The closing quote right after the token shows that no carriage return or later text was
    // saved with it.
    EXPECT_THAT(home.read(".orvak/config.json"),
                HasSubstr("\"access_token\": \"" + kStdinToken + "\",\n"));
  }
}

TEST_F(TokenStdinTest, EmptyInputIsAnError) {
  for (const char* input : {"", "\n", "\r\n"}) {
    auto r = run({"auth", "set-token", "--access-token", "-"}, {}, input);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err,
              "Error: --access-token - reads the token from standard input, which gave an empty "
              "line: pipe the "
              "token in, as in 'printenv ORVAK_TOKEN | orvak auth set-token --access-token -'\n");
    // The refusal comes before the configuration is written, so not even an empty file is left.
    EXPECT_FALSE(std::filesystem::exists(home.at(".orvak/config.json")));
  }
}

TEST_F(TokenStdinTest, TheGlobalFlagReadsTheTokenForOneCommand) {
  FakeCloud cloud;
  cloud.start();
  // The environment gives only the platform's address, so the token has to come from standard
  // input.
  std::map<std::string, std::string> env{{"ORVAK_API_BASE_URL", cloud.server.url() + "/api/v3"}};
  auto r = run({"--access-token", "-", "builds", "list", "--game-id", kGame}, env,
               std::string(FakeCloud::kAccessToken) + "\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("No builds found for this game.\n"));
  EXPECT_FALSE(std::filesystem::exists(home.at(".orvak/config.json")));

  auto empty = run({"--access-token", "-", "builds", "list", "--game-id", kGame}, env, "");
  EXPECT_EQ(empty.exitCode, 1);
  EXPECT_THAT(empty.err,
              HasSubstr("reads the token from standard input, which gave an empty line"));
  // The count covers both runs: the first made the one request, and the empty token ended the
  // second before it made another.
  EXPECT_TRUE(cloud.server.requestsTo("/api/v3/korrin-server/").size() == 1u);
}

}  // namespace
}  // namespace orvak::testing
