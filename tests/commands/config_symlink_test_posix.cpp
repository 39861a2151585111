// A configuration file kept elsewhere (in a dotfiles folder, say) and linked into place: the
// commands that write it change the file the link points to and leave the link alone.
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/cli_fixture.hpp"
#include "support/file_mode.hpp"

namespace orvak::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// The links are made by the tests themselves, in the temporary home and work folders that the
// fixture provides.
class ConfigSymlinkTest : public CliTest {};

TEST_F(ConfigSymlinkTest, SetTokenAndLogoutWriteTheLinkTarget) {
  home.write("dotfiles/orvak.json", R"({"access_token":"old","cloud_builds_url":"https://c"})");
  // Starts from a mode readable by others, so the 0600 checks below prove that saving a token
  // tightens the target's permissions rather than finding them tight already.
  fs::permissions(home.at("dotfiles/orvak.json"), fs::perms(0644));
  home.mkdir(".orvak");
  // A relative link is resolved from the folder that holds it, here .orvak, and not from the
  // current folder. A writer that resolved it from elsewhere would miss the file.
  fs::create_symlink("../dotfiles/orvak.json", home.at(".orvak/config.json"));  // a relative link

  auto set = run({"auth", "set-token", "--access-token", "new-token"});
  ASSERT_EQ(set.exitCode, 0) << set.err;
  ASSERT_TRUE(fs::is_symlink(home.at(".orvak/config.json")));
  // Compares the stored link text, so replacing the link with one that holds an absolute path
  // would fail as well.
  EXPECT_EQ(fs::read_symlink(home.at(".orvak/config.json")), "../dotfiles/orvak.json");
  // cloud_builds_url survives the rewrite, while environment and api_base_url, absent from the
  // input, are written as empty strings.
  EXPECT_EQ(
      home.read("dotfiles/orvak.json"),
      "{\n  \"access_token\": \"new-token\",\n  \"environment\": \"\",\n  \"api_base_url\": \"\",\n"
      "  \"cloud_builds_url\": \"https://c\"\n}");
  expectFileMode(home.at("dotfiles/orvak.json"), 0600);
  EXPECT_THAT(run({"auth", "status"}).out, HasSubstr("Status: ✅ Token saved\n"));

  auto out = run({"auth", "logout"});
  ASSERT_EQ(out.exitCode, 0) << out.err;
  ASSERT_TRUE(fs::is_symlink(home.at(".orvak/config.json")));
  // Logout empties the token but keeps its key; the next check makes sure the old value is gone
  // from the whole file.
  EXPECT_THAT(home.read("dotfiles/orvak.json"), HasSubstr("\"access_token\": \"\""));
  EXPECT_THAT(home.read("dotfiles/orvak.json"), ::testing::Not(HasSubstr("new-token")));
  expectFileMode(home.at("dotfiles/orvak.json"), 0600);
  EXPECT_THAT(run({"auth", "status"}).out, HasSubstr("Status: ❌ No token saved\n"));
  // Nothing was left beside the link.
  EXPECT_EQ(std::distance(fs::directory_iterator(home.at(".orvak")), fs::directory_iterator()), 1);
}

TEST_F(ConfigSymlinkTest, LogoutThroughALinkNamedByConfigAndThroughAChainOfLinks) {
  work.write("real/settings.json", R"({"access_token":"T","environment":"staging"})");
  fs::create_symlink(work.at("real/settings.json"), work.at("middle.json"));  // an absolute link
  // cfg.json points to middle.json, which points to real/settings.json. The write must follow both
  // steps: stopping after one would replace middle.json with a regular file.
  fs::create_symlink("middle.json", work.at("cfg.json"));
  auto r = run({"--config", "cfg.json", "auth", "logout"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(work.at("cfg.json")));
  EXPECT_TRUE(fs::is_symlink(work.at("middle.json")));
  // The environment is kept and no further keys are added; just the token is emptied.
  EXPECT_EQ(work.read("real/settings.json"),
            "{\n  \"access_token\": \"\",\n  \"environment\": \"staging\"\n}");
}

}  // namespace
}  // namespace orvak::testing
