// The field table of `builds upload`: it drives the flags, the project defaults and the displays.
#include <set>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/upload_fields.hpp"
#include "config/project_config.hpp"
#include "support/cli_fixture.hpp"

namespace orvak::testing {
namespace {

using ::testing::HasSubstr;

// Every key of orvak.json but the pattern list gives the default of exactly one text field or
// switch, and a row with a key names the value it reads.
TEST(UploadFields, EveryKeyOfTheProjectFileBelongsToOneRow) {
  // Collects the keys of both tables in one set. insert() reports false for a key already there,
  // so a key used by two rows fails, even when one is a text field and the other a switch.
  std::set<std::string> fromTables;
  for (const commands::UploadField& field : commands::uploadFields()) {
    // The two pointers go together: a key without a value to read, or a value without a key,
    // fails. Both are null for a field that takes no default from orvak.json, and such a row adds
    // nothing to the set.
    EXPECT_EQ(field.projectKey == nullptr, field.projectValue == nullptr) << field.flag;
    if (field.projectKey != nullptr) {
      EXPECT_TRUE(fromTables.insert(field.projectKey).second) << field.projectKey;
    }
  }
  for (const commands::UploadSwitch& row : commands::uploadSwitches()) {
    // There is no null check here: every switch must have a key, since the set builds a
    // std::string from it.
    EXPECT_TRUE(fromTables.insert(row.projectKey).second) << row.projectKey;
  }
  std::set<std::string> keys;
  for (std::string_view key : config::kProjectConfigKeys) {
    // The exclude list holds many patterns that add up with those of the flags, so it is not a
    // default that a single row could supply.
    if (key != "exclude") keys.insert(std::string(key));
  }
  // Equal sets check both directions: a new key in kProjectConfigKeys without a row fails, and so
  // does a row whose key is not in that list.
  EXPECT_EQ(fromTables, keys);
}

// The dry run shows every field once and ends with the local directory, which the root folder
// line follows.
TEST(UploadFields, TheDryRunOrderShowsEveryFieldOnce) {
  auto order = commands::previewOrder();
  // A wrong length ends the test here. With the length right and no flag repeated in the loop
  // below, no field can be missing from the order.
  ASSERT_EQ(order.size(), commands::uploadFields().size());
  std::set<std::string> flags;
  for (const commands::UploadField* field : order) EXPECT_TRUE(flags.insert(field->flag).second);
  EXPECT_EQ(std::string(order.back()->flag), "local-directory");
}

// Adds nothing to CliTest; it gives the help test a suite name of its own.
class UploadHelpTest : public CliTest {};

// The flags made from the table read as they always did.
TEST_F(UploadHelpTest, TheFlagsOfTheUploadCommand) {
  auto r = run({"builds", "upload", "--help"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The block is compared as one text, so order, padding and wording all count. The flags are in
  // alphabetical order, with help among them, and the descriptions start in one column, three
  // spaces after the longest entries, such as "--runtime-environment string". A new flag needs its
  // line at its alphabetical place, and an entry longer than these would move the column on every
  // line.
  EXPECT_THAT(
      r.out,
      HasSubstr(
          "Flags:\n"
          "      --base-build-id string         Reserved for modification builds (modification not "
          "supported from CLI—use Pelmora)\n"
          "      --build-creation-type string   Build creation type: new or sdkFree (default: "
          "new). Modification builds are not supported from CLI—use Pelmora.\n"
          "      --build-type string            Build type: major or minor\n"
          "      --changes-description string   Description of changes in this build\n"
          "      --dry-run                      Preview upload without making any changes\n"
          "      --exclude string               Leave out the files matching this pattern, "
          "relative to --local-directory (repeatable; adds to \"exclude\" of orvak.json), e.g. "
          "'*.pdb' (at any depth) or 'Saved/**' (a folder)\n"
          "      --exec-path string             Path to the game executable, relative to "
          "--local-directory (e.g. game.exe or bin/game)\n"
          "      --game-id string               Game ID — the identifier for the game version on "
          "the Orvak platform (NOT a Build ID; build IDs are returned by `orvak builds list`)\n"
          "      --game-version string          Game version (e.g., 1.2.3)\n"
          "  -h, --help                         help for upload\n"
          "      --include-hidden               Upload hidden and system files too (names "
          "starting with \".\", Thumbs.db, desktop.ini), which are skipped otherwise "
          "(\"include_hidden\" of orvak.json)\n"
          "      --interval int                 Polling interval in seconds (used with --poll) "
          "(default 10)\n"
          "      --local-directory string       Local directory containing build files. The "
          "directory's own folder name becomes the root folder inside the uploaded build (e.g. "
          "--local-directory PackagedBuilds/Windows → root folder is \"Windows\")\n"
          "      --major-build-id string        Major build ID for minor builds (required if "
          "build-type=minor)\n"
          "      --no-interactive               Disable interactive prompts (for CI/scripts)\n"
          "      --output string                Output format: text, or json for one JSON document "
          "on standard output when the command ends (other lines go to standard error; quiet by "
          "default) (default \"text\")\n"
          "      --poll                         After upload, poll build status every --interval "
          "seconds while status is \"pending\", then exit 0 on success or 1 on failure\n"
          "      --poll-timeout duration        Stop polling with an error when the build is still "
          "pending after this long (e.g. 90s, 30m, 2h); no limit by default\n"
          "      --request-id string            Request ID for tracking\n"
          "      --resume                       Continue the newest unfinished upload of this "
          "--local-directory and --game-id (interrupted, or failed after its retries) with the "
          "values it began with: no new build, only the files and parts not stored yet are "
          "sent; without one, a new upload starts\n"
          "      --resume-build-id string       Continue the unfinished upload of this build ID "
          "(as --resume)\n"
          "      --runtime-environment string   Runtime environment (e.g., windows, linux)\n"
          "      --sdk-version string           SDK version (e.g., 2.0.0) - not required for "
          "sdkFree builds\n"
          "      --skip-file-registration       Skip registering individual build files; only the "
          "executable is registered\n"));
}

}  // namespace
}  // namespace orvak::testing
