/*
 * Covers the two commands on the project file: config init, which creates it from a template, and
 * config show, which finds and prints it. Each test runs the program in a temporary work folder
 * and compares its output and exit code, mostly as whole strings, so a change of wording or column
 * width has to be made here as well. The lookup starts in the current folder and climbs through
 * its parents, which is why some tests move `cwd` before running.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/project_config.hpp"
#include "support/cli_fixture.hpp"
#include "support/file_mode.hpp"

namespace orvak::testing {
namespace {

using ::testing::HasSubstr;

class ConfigCommandsTest : public CliTest {};

TEST_F(ConfigCommandsTest, InitWritesTheTemplateOnceAndShowReadsIt) {
  auto r = run({"config", "init"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::string path = work.at("orvak.json");
  EXPECT_EQ(r.out, "✅ Created " + path +
                       "\n   Edit the file to set your project defaults.\n   CLI flags will always "
                       "override values in "
                       "this file.\n");
  // The file must equal the built-in template byte for byte, with no expansion or reformatting on
  // the way.
  EXPECT_EQ(work.read("orvak.json"), config::kProjectConfigTemplate);
  expectFileMode(path, 0644);

  work.write("orvak.json", std::string(config::kProjectConfigTemplate));
  // The second run finds the file in place and must refuse with exit code 1 instead of overwriting
  // it, since it may hold the user's edits.
  auto again = run({"config", "init"});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_EQ(
      again.err,
      "Error: " + path + " already exists; delete it manually before running config init again\n");

  auto show = run({"config", "show"});
  EXPECT_EQ(show.exitCode, 0);
  // Fields without a value still get a line, marked (not set), while build_creation_type and
  // skip_file_registration show a value even here. include_hidden gets no line in this output.
  EXPECT_EQ(show.out, "Project config: " + path +
                          "\n\n"
                          "  game_id:               (not set)\n"
                          "  exec_path:             (not set)\n"
                          "  local_directory:       (not set)\n"
                          "  build_type:            (not set)\n"
                          "  build_creation_type:   new\n"
                          "  game_version:          (not set)\n"
                          "  sdk_version:           (not set)\n"
                          "  runtime_environment:   (not set)\n"
                          "  changes_description:   (not set)\n"
                          "  major_build_id:        (not set)\n"
                          "  skip_file_registration: false\n");
}

TEST_F(ConfigCommandsTest, InitWithOutputIntoAMissingFolderFails) {
  // init does not create missing folders: "nope" is absent, so opening the file fails and the path
  // is reported as it was typed.
  auto r = run({"config", "init", "--output", "nope/orvak.json"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(
      r.err,
      "Error: failed to write nope/orvak.json: open nope/orvak.json: no such file or directory\n");
  // A path given with --output is echoed as given, "custom.json", whereas the default location is
  // shown as a full path.
  auto ok = run({"config", "init", "--output", "custom.json"});
  EXPECT_EQ(ok.exitCode, 0);
  EXPECT_THAT(ok.out, HasSubstr("✅ Created custom.json\n"));
}

TEST_F(ConfigCommandsTest, ShowFindsAParentFileAndReportsBrokenOnes) {
  // An empty string counts as unset, so exec_path prints (not set) although the key is present.
  // include_hidden is true here and therefore gets its own line after skip_file_registration.
  work.write(
      "game/orvak.json",
      R"({"game_id":"G","skip_file_registration":true,"exec_path":"","include_hidden":true})");
  work.mkdir("game/tools");
  // The file sits one level up, in game, so show has to climb from game/tools to find it and must
  // print the path where it was found.
  cwd = work.at("game/tools");
  auto r = run({"config", "show"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_THAT(r.out, HasSubstr("Project config: " + work.at("game/orvak.json") +
                               "\n\n  game_id:               G\n"
                               "  exec_path:             (not set)\n"));
  EXPECT_THAT(r.out, HasSubstr("  skip_file_registration: true\n  include_hidden:        true\n"));

  // A value of the wrong type must stop the command with the file, the field and the expected type
  // named, not be treated as unset.
  work.write("game/orvak.json", R"({"game_id": 5})");
  auto broken = run({"config", "show"});
  EXPECT_EQ(broken.exitCode, 1);
  EXPECT_EQ(
      broken.err,
      "Error: failed to load project config: failed to parse " + work.at("game/orvak.json") +
          ": json: cannot unmarshal number into field ProjectConfig.game_id of type string\n");
}

TEST_F(ConfigCommandsTest, ShowWithoutAnyFile) {
  // The home folder has no orvak.json of its own. Finding none is not an error: the exit code
  // stays 0 and the hint names the current folder, where init would create the file.
  cwd = home.path();
  auto r = run({"config", "show"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out,
            "No orvak.json found in the current directory or any parent directory.\nRun `orvak "
            "config init` "
            "to create one in " +
                home.path() + "\n");
}

}  // namespace
}  // namespace orvak::testing
