/*
 * Pins how an orvak.json text is decoded and how the file is found. The decoding tests hand text
 * straight to parseProjectConfig and check either the fields or the exact error text. The search
 * test builds a small folder tree, points the home variable into it and calls loadProjectConfig
 * from different start folders. Its steps build on each other's files, so their order matters.
 */
#include <gtest/gtest.h>

#include "config/project_config.hpp"
#include "support/environment.hpp"
#include "support/temp_dir.hpp"

namespace orvak::config {
namespace {

TEST(ProjectConfig, TemplateIs276BytesAndSetsOnlyTheCreationType) {
  // The size counts bytes, so a change to the template's spacing alone also changes this number.
  EXPECT_EQ(std::string(kProjectConfigTemplate).size(), 276u);
  auto pc = parseProjectConfig(kProjectConfigTemplate);
  ASSERT_TRUE(pc.has_value());
  EXPECT_EQ(pc->buildCreationType, "new");
  EXPECT_TRUE(pc->gameVersionID.empty());
  // The template states false outright, which differs from an absent or null key: that leaves the
  // optional empty.
  EXPECT_EQ(pc->skipFileRegistration, std::optional<bool>(false));
}

TEST(ProjectConfig, DecodingRules) {
  auto pc = parseProjectConfig(
      R"({"GAME_ID":"g","game_id":"exact","Exec_Path":"x.exe","skip_file_registration":null,"other":1})");
  ASSERT_TRUE(pc.has_value());
  // Both spellings of the key are present; the exactly spelt one gives the value, so "g" is
  // dropped.
  EXPECT_EQ(pc->gameVersionID, "exact");
  EXPECT_EQ(pc->execPath, "x.exe");
  EXPECT_FALSE(pc->skipFileRegistration.has_value());
  // A key that matches a known one regardless of case is known; the others are kept in order.
  EXPECT_EQ(pc->unknownKeys, std::vector<std::string>{"other"});
  auto misspelt =
      parseProjectConfig(R"({"gmae_id":"g","exclude_":[],"Game_Version":"1","zeta":null})");
  ASSERT_TRUE(misspelt.has_value());
  // An unknown key is listed even when its value is null, as zeta shows.
  EXPECT_EQ(misspelt->unknownKeys, (std::vector<std::string>{"gmae_id", "exclude_", "zeta"}));
  EXPECT_EQ(misspelt->gameVersion, "1");

  auto wrong = parseProjectConfig(R"({"game_id": 12})");
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(wrong.error().message(),
            "json: cannot unmarshal number into field ProjectConfig.game_id of type string");
  EXPECT_FALSE(parseProjectConfig("[1]").has_value());
  EXPECT_EQ(parseProjectConfig("").error().message(), "unexpected end of JSON input");
}

TEST(ProjectConfig, ExcludeIsAListOfTexts) {
  struct Case {
    const char* json;
    std::vector<std::string> want;
    // Empty means the text must parse and give `want`; otherwise only the error is compared. The
    // type in it tells a wrong value for the whole list ([]string) from a wrong element (string).
    std::string error;
  } cases[] = {
      {R"({"exclude": ["*.pdb", "Logs/**"]})", {"*.pdb", "Logs/**"}, ""},
      {R"({"Exclude": ["*.pdb"]})", {"*.pdb"}, ""},
      {R"({"exclude": null})", {}, ""},
      {R"({"exclude": []})", {}, ""},
      {R"({"exclude": "*.pdb"})",
       {},
       "json: cannot unmarshal string into field ProjectConfig.exclude of type []string"},
      {R"({"exclude": ["*.pdb", 3]})",
       {},
       "json: cannot unmarshal number into field ProjectConfig.exclude of type string"},
  };
  for (const auto& c : cases) {
    auto pc = parseProjectConfig(c.json);
    if (!c.error.empty()) {
      ASSERT_FALSE(pc.has_value()) << c.json;
      EXPECT_EQ(pc.error().message(), c.error);
      continue;
    }
    // The streamed error is evaluated only when the assertion fails, so a good result is never
    // asked for one.
    ASSERT_TRUE(pc.has_value()) << c.json << ": " << pc.error().message();
    EXPECT_EQ(pc->exclude, c.want) << c.json;
  }
}

TEST(ProjectConfig, SearchGoesUpToTheHomeDirectory) {
  testing::TempDir dir;
  std::string saved = testing::getEnv(testing::kHomeVariable).value_or("");
  // Home is a subfolder, which leaves room in the temporary directory for a file above it.
  testing::setEnv(testing::kHomeVariable, dir.at("home"));

  dir.write("home/game/orvak.json", R"({"game_id":"from-game"})");
  dir.mkdir("home/game/tools/orvak.json");  // a folder of that name is skipped
  auto found = loadProjectConfig(dir.at("home/game/tools"));
  ASSERT_TRUE(found.has_value());
  ASSERT_TRUE(found->config.has_value());
  EXPECT_EQ(found->config->gameVersionID, "from-game");
  EXPECT_EQ(found->path, dir.at("home/game/orvak.json"));

  // Above the home directory nothing is read, though a file is there.
  dir.write("orvak.json", R"({"game_id":"above-home"})");
  dir.mkdir("home/other");
  // Finding nothing is a success without a config, not an error. This must run before
  // home/orvak.json is written, or that file would be found.
  found = loadProjectConfig(dir.at("home/other"));
  ASSERT_TRUE(found.has_value());
  EXPECT_FALSE(found->config.has_value());
  EXPECT_TRUE(found->path.empty());

  // The home directory's own file is still tried.
  dir.write("home/orvak.json", R"({"game_id":"home"})");
  found = loadProjectConfig(dir.at("home/other"));
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->config->gameVersionID, "home");

  // An unparsable file ends the search.
  dir.write("home/other/orvak.json", "{broken");
  // The valid home/orvak.json is still there, so a search that went on past the broken file would
  // succeed.
  found = loadProjectConfig(dir.at("home/other"));
  ASSERT_FALSE(found.has_value());
  EXPECT_TRUE(found.error().message().starts_with("failed to parse " +
                                                  dir.at("home/other/orvak.json") + ": "));

  testing::setEnv(testing::kHomeVariable, saved);
}

}  // namespace
}  // namespace orvak::config
