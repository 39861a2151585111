/*
 * Checks how settings are resolved from flags, environment variables and a JSON file, how their
 * values become text, and how the access token is written back. The resolveSettings tests share a
 * fixture that isolates them from the variables of the surrounding process, and they name their
 * files through StartupOptions. The remaining tests pass values or file locations directly and
 * need no fixture.
 */
#include <cstdlib>
#include <map>
#include <optional>

#include <gtest/gtest.h>

#include "config/settings.hpp"
#include "support/environment.hpp"
#include "support/file_mode.hpp"
#include "support/temp_dir.hpp"
#include "util/text.hpp"

namespace orvak::config {
namespace {

// SetUp and TearDown handle just these names. A variable that a test sets or the settings read has
// to be listed here, or its value leaks into other tests or in from the caller's shell.
const char* kSettingsVariables[] = {"ORVAK_ENVIRONMENT", "ACCESS_TOKEN",     "ENVIRONMENT",
                                    "API_BASE_URL",      "CLOUD_BUILDS_URL", "ORVAK_ACCESS_TOKEN",
                                    "ORVAK_CA_BUNDLE"};

// Clears the variables the settings read and gives them back afterwards.
class ResolveSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : kSettingsVariables) {
      // Only variables that were set are saved, an empty value included; one missing from the map
      // was unset and stays so after TearDown.
      if (auto old = testing::getEnv(v)) savedVariables_[v] = *old;
      testing::unsetEnv(v);
    }
  }
  void TearDown() override {
    // Unsetting comes first because the map can't undo a variable that a test set and that did not
    // exist before.
    for (const char* v : kSettingsVariables) testing::unsetEnv(v);
    for (const auto& [k, v] : savedVariables_) testing::setEnv(k, v);
  }

  // Lives for the whole test, so files written for one table case are still there for the next
  // unless removed.
  testing::TempDir home_;
  std::map<std::string, std::string> savedVariables_;
};

// Which source gives each text setting: the flag (also when empty), then a non-empty variable,
// then the file, with the file's keys matched regardless of letter case.
TEST_F(ResolveSettingsTest, EachTextSettingTakesTheFirstSourceThatGivesIt) {
  struct Case {
    const char* name;
    std::optional<std::string> file;  // content of ~/.orvak/config.json
    // nullopt means the flag was not given, while "" means it was given empty; the two lead to
    // different sources.
    std::optional<std::string> tokenFlag;
    std::map<std::string, std::string> variables;
    Source source;
    // Compared as a JSON value, not as text, so the number 12 and the string "12" would not match.
    Value token;
  } cases[] = {
      {"nothing", std::nullopt, std::nullopt, {}, Source::None, Value()},
      {"the file", R"({"access_token":"f"})", std::nullopt, {}, Source::File, "f"},
      {"the file's key in another letter case",
       R"({"Access_Token":"f"})",
       std::nullopt,
       {},
       Source::File,
       "f"},
      {"a number in the file stays a number",
       R"({"access_token":12})",
       std::nullopt,
       {},
       Source::File,
       12},
      {"the variable beats the file",
       R"({"access_token":"f"})",
       std::nullopt,
       {{"ACCESS_TOKEN", "v"}},
       Source::Environment,
       "v"},
      {"an empty variable counts as unset",
       R"({"access_token":"f"})",
       std::nullopt,
       {{"ACCESS_TOKEN", ""}},
       Source::File,
       "f"},
      {"the flag beats the variable",
       R"({"access_token":"f"})",
       "x",
       {{"ACCESS_TOKEN", "v"}},
       Source::Flag,
       "x"},
      {"an empty flag still counts as given",
       std::nullopt,
       "",
       {{"ACCESS_TOKEN", "v"}},
       Source::Flag,
       ""},
      {"a malformed file gives nothing",
       R"({"access_token": )",
       std::nullopt,
       {},
       Source::None,
       Value()},
      {"a file that is no object gives nothing",
       R"(["access_token"])",
       std::nullopt,
       {},
       Source::None,
       Value()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Run by hand between cases to drop the last case's variables. Without it, the ACCESS_TOKEN
    // "v" of the empty-flag case would still be set for the malformed file, and the source would
    // be Environment instead of None.
    TearDown();
    SetUp();
    std::string path = home_.at(".orvak/config.json");
    // Removes the file of the case before; the call just fails, with no harm, when there is none.
    std::remove(path.c_str());
    if (c.file) home_.write(".orvak/config.json", *c.file);
    for (const auto& [k, v] : c.variables) testing::setEnv(k, v);
    StartupOptions options;
    options.file.homeDir = home_.path();
    options.accessToken = c.tokenFlag;
    Settings s = resolveSettings(options);
    EXPECT_EQ(s.accessToken.source, c.source);
    EXPECT_EQ(s.accessToken.value, c.token);
    // With exceptions turned off, malformed text parses to a value that is not an object instead
    // of throwing. The path is therefore expected only for a file holding an object: the malformed
    // file and the array both exist, yet fileRead stays empty.
    bool parsed = c.file && Value::parse(*c.file, nullptr, false).is_object();
    EXPECT_EQ(s.fileRead, parsed ? path : "");
  }
}

TEST_F(ResolveSettingsTest, TheFileNamedByConfigAndTheEnvironmentFlag) {
  home_.write("given.json", R"({"environment":"staging","api_base_url":"https://file"})");
  home_.write(".orvak/config.json", R"({"environment":"development"})");
  testing::setEnv("API_BASE_URL", "https://var");
  StartupOptions options;
  options.file.givenPath = home_.at("given.json");
  options.environment = "production";
  Settings s = resolveSettings(options);
  EXPECT_EQ(s.fileRead, home_.at("given.json"));
  EXPECT_TRUE(s.configFileGiven);
  EXPECT_TRUE(s.envFlagDecides);
  EXPECT_EQ(s.environment.source, Source::Flag);
  // inFile is independent of the winning source: the flag decides here, though given.json holds
  // the key too.
  EXPECT_TRUE(s.environment.inFile);
  // The variable wins, and the record still knows the file holds the key.
  EXPECT_EQ(s.apiBaseURL.source, Source::Environment);
  EXPECT_EQ(s.apiBaseURL.text(), "https://var");
  EXPECT_TRUE(s.apiBaseURL.inFile);
  EXPECT_FALSE(s.cloudBuildsURL.inFile);

  // ORVAK_ENVIRONMENT takes the decision from --env; an empty --env never has it.
  testing::setEnv("ORVAK_ENVIRONMENT", "development");
  EXPECT_FALSE(resolveSettings(options).envFlagDecides);
  // Unset again so that the next false can come only from the empty flag.
  testing::unsetEnv("ORVAK_ENVIRONMENT");
  options.environment = "";
  EXPECT_FALSE(resolveSettings(options).envFlagDecides);

  // Only a ".json" file is read; the default file is not consulted instead.
  home_.write("given.yaml", R"({"environment":"staging"})");
  options.file.givenPath = home_.at("given.yaml");
  // The content is valid JSON with an environment key, so inFile being false shows that the name
  // alone kept it from being read.
  Settings yaml = resolveSettings(options);
  EXPECT_EQ(yaml.fileRead, "");
  EXPECT_FALSE(yaml.environment.inFile);
}

TEST(TextSetting, TextForms) {
  struct Case {
    Value value;
    const char* text;
  };
  // Null gives empty text and a string loses its quotes; the other kinds keep their JSON form, an
  // object without added spaces.
  const Case cases[] = {{Value(), ""},
                        {Value("t"), "t"},
                        {Value(true), "true"},
                        {Value(false), "false"},
                        {Value(12), "12"},
                        {Value(0.1), "0.1"},
                        {Value::parse(R"({"a":1})"), R"({"a":1})"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.dump());
    EXPECT_EQ((TextSetting{Source::File, c.value, true}.text()), c.text);
  }
}

// Numbers of the configuration file read as text take their shortest form; a subnormal one
// such as 1e-310 used to end the process (std::stod throws on it).
TEST(ValueToFieldText, NumbersInTheirShortestForm) {
  struct Case {
    Value value;
    const char* text;
  };
  // 4.9e-324 and 5e-324 both round to the smallest positive double, so the shortest text that
  // reads back as the same number has the single digit 5.
  const Case cases[] = {
      {Value(12345), "12345"},   {Value(1.5), "1.5"},         {Value(0.1), "0.1"},
      {Value(1e-310), "1e-310"}, {Value(4.9e-324), "5e-324"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.dump());
    auto text = valueToFieldText("access_token", c.value);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, c.text);
  }
}

// The token is written into the file as it is now: its other keys, and the key's own spelling,
// stay; a file that isn't JSON any more is left alone.
TEST(WriteAccessToken, ChangesOnlyTheTokenOfTheFile) {
  testing::TempDir dir;
  // The first member is the path named by the user, the second the home directory; an empty path
  // selects .orvak/config.json under home.
  ConfigFileLocation home{"", dir.path()};
  // A missing default file is an error and is not created, unlike a missing file that was named
  // outright, as new.json below.
  auto missing = writeAccessToken(home, "");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(),
            "Config File \".orvak/config\" Not Found in " + util::quote("[" + dir.path() + "]"));

  dir.write(".orvak/config.json", R"({"ACCESS_TOKEN":"T","zeta":[1],"environment":"staging"})");
  // An empty token is stored as "" and its key stays. The file is laid out anew with two-space
  // indents and its keys in byte order, so "zeta" moves behind "environment" and the capitals of
  // "ACCESS_TOKEN" sort first.
  ASSERT_TRUE(writeAccessToken(home, "").has_value());
  EXPECT_EQ(dir.read(".orvak/config.json"),
            "{\n  \"ACCESS_TOKEN\": \"\",\n  \"environment\": \"staging\",\n  \"zeta\": [\n"
            "    1\n  ]\n}");

  // Home holds a config file by now, but the named path takes precedence and gets a new file with
  // the key in its standard spelling.
  ConfigFileLocation given{dir.at("new.json"), dir.path()};
  ASSERT_TRUE(writeAccessToken(given, "t").has_value());
  EXPECT_EQ(dir.read("new.json"), "{\n  \"access_token\": \"t\"\n}");
  testing::expectFileMode(dir.at("new.json"), 0644);

  dir.write("broken.json", "{broken");
  auto broken = writeAccessToken({dir.at("broken.json"), ""}, "");
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().message(),
            "While parsing config: invalid JSON in " + dir.at("broken.json"));
  // Read back to prove that the refusal came before anything was written, leaving the user's text
  // as it was.
  EXPECT_EQ(dir.read("broken.json"), "{broken");

  // No cfg.yaml was ever created here, so the refusal rests on the file's extension and not on its
  // content.
  auto yaml = writeAccessToken({dir.at("cfg.yaml"), ""}, "");
  ASSERT_FALSE(yaml.has_value());
  EXPECT_EQ(yaml.error().message(), "Unsupported Config Type \"yaml\"");
}

}  // namespace
}  // namespace orvak::config
