// The one check of the build's executable, made where the upload's values are complete.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "upload/exec_path_validate.hpp"
#include "util/path.hpp"

namespace orvak::upload {
namespace {

// Each row is resolved against a real folder tree, so the answers depend on the files written
// first. The order of checks matters for the message: "../outside.exe" is refused for leaving the
// folder before anything else is asked about it.
TEST(CheckExecPath, NormalizesThenChecksInOrder) {
  testing::TempDir dir;
  dir.write("Game/game.exe", "MZ");
  dir.write("Game/bin/run.CMD", "@echo");
  dir.write("Game/tool", "#!");
  dir.write("Game/Data/x.pak", "p");
  // Exists and has an allowed ending, so the exclude pattern alone can refuse it.
  dir.write("Game/game.pdb.exe", "MZ");
  // This file does exist, which shows that the refusal is about its place and not about a missing
  // file.
  dir.write("outside.exe", "MZ");
  const std::string root = dir.at("Game");
  auto exclude = util::GlobSet::parse({"*.pdb.exe"});
  ASSERT_TRUE(exclude.has_value());
  // Tells the check where a pattern came from, so the message can name the settings file to edit.
  auto source = [](std::string_view) { return std::string("/p/orvak.json"); };
  struct Case {
    std::string execPath;
    // The normalized form: "./bin//run.CMD" becomes "bin/run.CMD", with the upper-case ending
    // accepted and kept.
    std::string want;   // the checked path
    std::string error;  // or the message's start
  } cases[] = {
      {"game.exe", "game.exe", ""},
      {"./bin//run.CMD", "bin/run.CMD", ""},
      {"bin/../game.exe", "game.exe", ""},
      {"../outside.exe", "", "exec-path \"../outside.exe\" leads outside local-directory"},
      {"missing.exe", "", "exec-path \"missing.exe\" does not exist inside local-directory"},
      {"./Data", "", "exec-path \"Data\" resolves to a directory, not a file"},
      {"tool", "", "exec-path \"tool\" must end with .exe, .cmd, or .bat"},
      {"game.pdb.exe", "",
       "exec-path \"game.pdb.exe\" matches the exclude pattern \"*.pdb.exe\" (from "
       "/p/orvak.json); the executable is always uploaded"},
  };
  for (const auto& c : cases) {
    auto checked = checkExecPath(root, c.execPath, *exclude, source);
    if (c.error.empty()) {
      ASSERT_TRUE(checked.has_value()) << c.execPath << ": " << checked.error().message();
      EXPECT_EQ(*checked, c.want);
    } else {
      ASSERT_FALSE(checked.has_value()) << c.execPath;
      // Compares just the start, so a hint after the expected text may change freely.
      EXPECT_EQ(checked.error().message().substr(0, c.error.size()), c.error) << c.execPath;
    }
  }
}

}  // namespace
}  // namespace orvak::upload
