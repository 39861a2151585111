/*
 * Checks how a run's configuration is put together from a file, flags and environment variables,
 * and how it is validated and saved. The fixture gives each test an empty temporary home and
 * cleared variables; its start() turns a described start-up into resolved settings and installs
 * them process-wide, where loadConfig() then finds them. Because variables and settings are shared
 * by the whole process, they are reset around every test and also between the cases of a table.
 * Saving goes to the same temporary home, and the last tests check validation and the presets
 * without the fixture.
 */
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>

#include <gtest/gtest.h>

#include "config/config.hpp"
#include "config/settings.hpp"
#include "support/environment.hpp"
#include "support/file_mode.hpp"
#include "support/temp_dir.hpp"

namespace orvak::config {
namespace {

// SetUp and TearDown clear and restore only what is listed here. A variable that a new case sets
// must be added, or it leaks into later cases and tests.
const char* kEnvVars[] = {"ORVAK_ENVIRONMENT", "ORVAK_API_BASE_URL", "ORVAK_CLOUD_BUILDS_URL",
                          "ACCESS_TOKEN",      "ENVIRONMENT",        "API_BASE_URL",
                          "CLOUD_BUILDS_URL",  "ORVAK_ACCESS_TOKEN", testing::kHomeVariable};

// Resolves the run's settings the way start-up does, from a file, flags and variables.
class LoadConfigTest : public ::testing::Test {
 protected:
  // Each old value is copied before its variable is unset, as the pointer from getenv may not
  // outlive that. A variable that was not set gets no entry in saved_, while one set to empty text
  // does.
  void SetUp() override {
    for (const char* v : kEnvVars) {
      if (const char* old = std::getenv(v)) saved_[v] = old;
      testing::unsetEnv(v);
    }
    // Has to follow the loop, which also clears the home variable. saveConfig and getConfigPath
    // take no folder, so this is what keeps them out of the real home.
    testing::setEnv(testing::kHomeVariable, home_.path());
    setSettings(Settings());
  }
  // Everything is unset first, since restoring saved_ alone would leave behind variables that a
  // test added. saved_ is not emptied; a following SetUp records the same restored values again.
  void TearDown() override {
    for (const char* v : kEnvVars) testing::unsetEnv(v);
    for (const auto& [k, v] : saved_) testing::setEnv(k, v);
    setSettings(Settings());
  }

  // The tables fill this by position, so the order of the fields is part of every case. Left-out
  // fields mean "not given".
  struct Start {
    // No value means there is no file at all, which differs from a file with `{}` or malformed
    // content.
    std::optional<std::string> file;  // content of the configuration file
    bool fileGivenWithFlag = false;   // --config names it
    std::string envFlag;              // --env
    std::string tokenFlag;            // --access-token
    std::map<std::string, std::string> env;
  };

  // Variables and file must be in place before resolveSettings runs, and its result must be
  // installed before loadConfig is called.
  void start(const Start& s) {
    for (const auto& [k, v] : s.env) testing::setEnv(k, v);
    std::string path = home_.at(".orvak/config.json");
    // The temporary home outlives a single case, so a file from the case before has to go even
    // when this one writes none.
    std::remove(path.c_str());
    if (s.file) home_.write(".orvak/config.json", *s.file);
    StartupOptions options;
    // The file lies at the same path either way; only how it is found differs. That isolates the
    // effect of --config, which alone makes the file's environment count.
    if (s.fileGivenWithFlag) {
      options.file.givenPath = path;
    } else {
      options.file.homeDir = home_.path();
    }
    // Empty flags are left out of the options, so these tests can't express a flag given with an
    // empty value.
    if (!s.tokenFlag.empty()) options.accessToken = s.tokenFlag;
    if (!s.envFlag.empty()) options.environment = s.envFlag;
    setSettings(resolveSettings(options));
  }

  // Made once per test, not per case of a table.
  testing::TempDir home_;
  std::map<std::string, std::string> saved_;
};

// Held as std::string so that the cases can append "/cloud-builds" with +.
const std::string kProd = kProductionAPIBaseURL;
const std::string kStaging = kStagingAPIBaseURL;
const std::string kDev = kDevelopmentAPIBaseURL;

TEST_F(LoadConfigTest, Precedence) {
  struct Case {
    const char* name;
    Start start;
    std::string environment, api, cloud, token;
  } cases[] = {
      {"nothing", {}, "production", kProd, kProd + "/cloud-builds", ""},
      {"default file's environment is not consulted",
       {R"({"environment":"staging"})"},
       "production",
       kProd,
       kProd + "/cloud-builds",
       ""},
      {"ENVIRONMENT is not consulted without --config",
       {std::nullopt, false, "", "", {{"ENVIRONMENT", "staging"}}},
       "production",
       kProd,
       kProd + "/cloud-builds",
       ""},
      {"--config file's environment",
       {R"({"environment":"staging"})", true},
       "staging",
       kStaging,
       kStaging + "/cloud-builds",
       ""},
      {"--env",
       {std::nullopt, false, "development"},
       "development",
       kDev,
       kDev + "/cloud-builds",
       ""},
      {"ORVAK_ENVIRONMENT beats --env",
       {std::nullopt, false, "staging", "", {{"ORVAK_ENVIRONMENT", "development"}}},
       "development",
       kDev,
       kDev + "/cloud-builds",
       ""},
      {"a preset URL of another environment counts as none",
       {R"({"api_base_url":")" + kStaging + R"("})"},
       "production",
       kProd,
       kProd + "/cloud-builds",
       ""},
      {"a custom API URL holds in every environment",
       {R"({"api_base_url":"https://custom.example/api"})", false, "staging"},
       "staging",
       "https://custom.example/api",
       kStaging + "/cloud-builds",
       ""},
      {"API_BASE_URL overrides the file's key when the file holds it",
       {R"({"api_base_url":"https://file.example"})",
        false,
        "",
        "",
        {{"API_BASE_URL", "https://var.example"}}},
       "production",
       "https://var.example",
       kProd + "/cloud-builds",
       ""},
      {"API_BASE_URL alone is not a known key",
       {std::nullopt, false, "", "", {{"API_BASE_URL", "https://var.example"}}},
       "production",
       kProd,
       kProd + "/cloud-builds",
       ""},
      {"ORVAK_ variables beat everything",
       {R"({"api_base_url":"https://file.example","cloud_builds_url":"https://c.example"})",
        false,
        "",
        "",
        {{"ORVAK_API_BASE_URL", "http://127.0.0.1:1/api"},
         {"ORVAK_CLOUD_BUILDS_URL", "http://127.0.0.1:2"}}},
       "production",
       "http://127.0.0.1:1/api",
       "http://127.0.0.1:2",
       ""},
      {"token: flag, then ACCESS_TOKEN, then file",
       {R"({"access_token":"from-file"})", false, "", "from-flag", {{"ACCESS_TOKEN", "from-var"}}},
       "production",
       kProd,
       kProd + "/cloud-builds",
       "from-flag"},
      {"token from ACCESS_TOKEN",
       {R"({"access_token":"from-file"})", false, "", "", {{"ACCESS_TOKEN", "from-var"}}},
       "production",
       kProd,
       kProd + "/cloud-builds",
       "from-var"},
      {"token: ORVAK_ACCESS_TOKEN wins over ACCESS_TOKEN",
       {R"({"access_token":"from-file"})",
        false,
        "",
        "",
        {{"ACCESS_TOKEN", "plain"}, {"ORVAK_ACCESS_TOKEN", "prefixed"}}},
       "production",
       kProd,
       kProd + "/cloud-builds",
       "prefixed"},
      {"token from ORVAK_ACCESS_TOKEN alone; an empty ACCESS_TOKEN beside it changes nothing",
       {R"({"access_token":"from-file"})",
        false,
        "",
        "",
        {{"ACCESS_TOKEN", ""}, {"ORVAK_ACCESS_TOKEN", "prefixed"}}},
       "production",
       kProd,
       kProd + "/cloud-builds",
       "prefixed"},
      {"an empty ORVAK_ACCESS_TOKEN counts as unset",
       {R"({"access_token":"from-file"})",
        false,
        "",
        "",
        {{"ACCESS_TOKEN", "plain"}, {"ORVAK_ACCESS_TOKEN", ""}}},
       "production",
       kProd,
       kProd + "/cloud-builds",
       "plain"},
      {"the flag wins over ORVAK_ACCESS_TOKEN",
       {R"({})", false, "", "from-flag", {{"ORVAK_ACCESS_TOKEN", "prefixed"}}},
       "production",
       kProd,
       kProd + "/cloud-builds",
       "from-flag"},
      {"with --config, ENVIRONMENT beats the file's environment",
       {R"({"environment":"staging"})", true, "", "", {{"ENVIRONMENT", "development"}}},
       "development",
       kDev,
       kDev + "/cloud-builds",
       ""},
      {"a null in the file leaves the default",
       {R"({"environment":null,"access_token":null,"api_base_url":null})", true},
       "production",
       kProd,
       kProd + "/cloud-builds",
       ""},
      {"an empty ACCESS_TOKEN counts as unset",
       {R"({"access_token":"from-file"})", false, "", "", {{"ACCESS_TOKEN", ""}}},
       "production",
       kProd,
       kProd + "/cloud-builds",
       "from-file"},
      {"keys of the file in another letter case",
       {R"({"Access_Token":"from-file","API_BASE_URL":"https://custom.example"})"},
       "production",
       "https://custom.example",
       kProd + "/cloud-builds",
       "from-file"},
      {"malformed file contributes nothing",
       {R"({"access_token": )"},
       "production",
       kProd,
       kProd + "/cloud-builds",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The framework calls these once per test, so the loop does it per case. TearDown comes first
    // to pair with the SetUp already run; the framework's final TearDown pairs with the last one
    // here.
    TearDown();
    SetUp();
    start(c.start);
    auto cfg = loadConfig();
    // A failed load ends the whole test, as there are no fields to compare; a wrong field is only
    // recorded and the next case still runs.
    ASSERT_TRUE(cfg.has_value()) << cfg.error().message();
    EXPECT_EQ(cfg->environment, c.environment);
    EXPECT_EQ(cfg->apiBaseURL, c.api);
    EXPECT_EQ(cfg->cloudBuildsURL, c.cloud);
    EXPECT_EQ(cfg->accessToken, c.token);
  }
}

// A missing environment key under --config is an error with an empty name, whereas an explicit
// null, as tested above, falls back to production.
TEST_F(LoadConfigTest, Failures) {
  struct Case {
    const char* name;
    Start start;
    std::string message;
  } cases[] = {
      {"--config without an environment key",
       {R"({"access_token":"t"})", true},
       "unknown environment \"\": must be 'production', 'staging', or 'development'"},
      {"names are case-sensitive",
       {std::nullopt, false, "Production"},
       "unknown environment \"Production\": must be 'production', 'staging', or 'development'"},
      {"a value of the wrong form",
       {R"({"access_token":{"a":1}})"},
       "failed to unmarshal config: 'access_token' expected type 'string', got unconvertible type "
       "'map[string]interface {}'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    start(c.start);
    auto cfg = loadConfig();
    // Must stop here on success, because error() may be read only when there is no value.
    ASSERT_FALSE(cfg.has_value());
    EXPECT_EQ(cfg.error().message(), c.message);
  }
}

// A number is taken over as its digits and a null leaves the default, while an object, as in the
// failures above, is refused.
TEST_F(LoadConfigTest, WeakTypesAreReadAsText) {
  start({R"({"access_token": 12345, "api_base_url": null})"});
  auto cfg = loadConfig();
  ASSERT_TRUE(cfg.has_value());
  EXPECT_EQ(cfg->accessToken, "12345");
  EXPECT_EQ(cfg->apiBaseURL, kProd);
}

TEST_F(LoadConfigTest, SaveConfigWritesTheExactLayoutWithPrivatePermissions) {
  // The fields go in the order token, environment, API URL, cloud URL. Empty ones are still
  // written, in that order, with two-space indentation and no newline at the end.
  ASSERT_TRUE(saveConfig(Config{"", "", "", ""}).has_value());
  EXPECT_EQ(home_.read(".orvak/config.json"),
            "{\n  \"access_token\": \"\",\n  \"environment\": \"\",\n  \"api_base_url\": \"\",\n"
            "  \"cloud_builds_url\": \"\"\n}");
  // The file holds the access token, so only its owner may read or write it; the folder may be
  // listed by others.
  testing::expectFileMode(home_.at(".orvak/config.json"), 0600);
  testing::expectFileMode(home_.at(".orvak"), 0755);

  ASSERT_TRUE(saveConfig(Config{"tok<&>", "staging", "https://x", "y"}).has_value());
  EXPECT_EQ(
      home_.read(".orvak/config.json"),
      "{\n  \"access_token\": \"tok\\u003c\\u0026\\u003e\",\n  \"environment\": \"staging\",\n"
      "  \"api_base_url\": \"https://x\",\n  \"cloud_builds_url\": \"y\"\n}");
  // The path depends on the home variable and not on the object's fields, so an empty Config gives
  // the place just written to.
  auto path = Config{}.getConfigPath();
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(*path, home_.at(".orvak/config.json"));
}

TEST_F(LoadConfigTest, SaveConfigFailsCleanlyWhenTheFolderCannotBeMade) {
  // A regular file occupies the folder's name, so creating the folder must fail. Only the start of
  // the message is compared; what follows "mkdir " is left open.
  home_.write(".orvak", "a file where the folder should be");
  auto s = saveConfig(Config{"t", "", "", ""});
  ASSERT_FALSE(s.has_value());
  EXPECT_TRUE(s.error().message().starts_with("failed to create config directory: mkdir "))
      << s.error().message();
}

TEST(ConfigValidate, Messages) {
  // Token and environment are both empty here, and the token is the one reported, so it is checked
  // first.
  EXPECT_EQ(Config{}.validate().error().message(), "access token is required");
  // With a token present the environment is checked next; the short form "prod" is not accepted.
  EXPECT_EQ((Config{"t", "prod", "", ""}).validate().error().message(),
            "environment must be 'staging', 'production', or 'development'");
  // Both URLs are empty and validation still succeeds: it does not require them.
  EXPECT_TRUE((Config{"t", "staging", "", ""}).validate().has_value());
}

TEST(Presets, EnvironmentsAndPresetCheck) {
  // An unknown name yields the staging preset without an error, unlike loadConfig, which rejects
  // such names. A caller can't use this function to detect a bad name.
  EXPECT_EQ(getEnvironmentConfig("anything").environment, "staging");
  EXPECT_EQ(getEnvironmentConfig("development").apiBaseURL, "http://localhost:80/api/v3");
  EXPECT_TRUE(isPresetURL(kStaging + "/cloud-builds"));
  // The comparison is exact. One trailing slash is enough to make a preset URL count as a custom
  // one.
  EXPECT_FALSE(isPresetURL(kStaging + "/"));
  // The default is production, not the staging preset that unknown names get.
  EXPECT_EQ(defaultConfig().cloudBuildsURL, kProd + "/cloud-builds");
}

}  // namespace
}  // namespace orvak::config
