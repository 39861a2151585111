// `auth set-token --access-token -` typed on a real pseudo-terminal: the token is read with
// echo off, so it never shows on the screen, and it is saved whole.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "interactive/pty_session.hpp"
#include "support/temp_dir.hpp"

namespace orvak::testing {
namespace {

using interactive::testing::PtyProgram;
using interactive::testing::PtySession;
using ::testing::HasSubstr;
using ::testing::Not;

TEST(HiddenTokenTest, ATokenTypedOnATerminalIsNotEchoedAndIsSaved) {
  TempDir home;
  const std::string token = "typed-secret-0123456789";
  std::string homePath = home.path();
  PtySession pty(
      PtyProgram{{ORVAK_BINARY, "auth", "set-token", "--access-token", "-"}, {{"HOME", homePath}}});
  ASSERT_TRUE(pty.started());
  ASSERT_TRUE(pty.waitFor("Access token (input hidden): "));
  pty.type(token + "x\x7f\r");  // a typo erased with Backspace
  ASSERT_TRUE(pty.waitFor("Access token saved successfully!"));
  int status = 0;
  EXPECT_EQ(pty.finish(status), "");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_THAT(pty.output(), Not(HasSubstr("typed-secret")));
  EXPECT_THAT(home.read(".orvak/config.json"), HasSubstr("\"access_token\": \"" + token + "\""));
}

}  // namespace
}  // namespace orvak::testing
