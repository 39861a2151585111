/*
 * Builds the configuration record in layers: the production preset, the run's settings, then the
 * preset of the chosen environment, with custom URLs from the settings and finally the ORVAK_ URL
 * variables put over it. The settings must be in place before a load. Loading checks the
 * environment name but accepts a missing token, which validate() refuses. Saving writes the four
 * fields to the default file.
 */
#include "config/config.hpp"

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "config/settings.hpp"
#include "util/atomic_file.hpp"
#include "util/fs.hpp"
#include "util/home_dir.hpp"
#include "util/json_text.hpp"
#include "util/path.hpp"
#include "util/text.hpp"

namespace orvak::config {
namespace {

// An unset variable and one set to nothing both give an empty string, so callers treat them alike.
std::string envVar(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

Config preset(const std::string& environment, const std::string& apiBase) {
  // The values follow the member order of Config, token first. All four are strings, so reordering
  // the struct would fill the wrong fields without a compile error.
  return Config{"", environment, apiBase, apiBase + kCloudBuildsSuffix};
}

// Fills the fields of `cfg` from the settings. The token and the environment have flags, so
// they are always read (empty when nothing gave them); a URL only when the file holds its key.
// A null in the file leaves the field as it is.
util::Status readRecord(const Settings& settings, Config& cfg) {
  struct Field {
    const char* key;
    TextSetting Settings::*setting;
    std::string Config::*member;
    bool hasFlag;
  };
  static constexpr Field kFields[] = {
      {"access_token", &Settings::accessToken, &Config::accessToken, true},
      {"environment", &Settings::environment, &Config::environment, true},
      {"api_base_url", &Settings::apiBaseURL, &Config::apiBaseURL, false},
      {"cloud_builds_url", &Settings::cloudBuildsURL, &Config::cloudBuildsURL, false}};
  for (const auto& field : kFields) {
    const TextSetting& setting = settings.*field.setting;
    // API_BASE_URL and CLOUD_BUILDS_URL thus count here only when the file holds the matching key,
    // and then replace its value. Otherwise the field keeps its preset.
    if (!field.hasFlag && !setting.inFile) continue;
    // Only the token and the environment get here without a source, since a key in the file gives
    // at least Source::File.
    if (setting.source == Source::None) {
      (cfg.*field.member).clear();
      continue;
    }
    if (setting.value.is_null()) continue;
    auto text = valueToFieldText(field.key, setting.value);
    if (!text) return util::fail(text.error());
    cfg.*field.member = *text;
  }
  return {};
}

}  // namespace

const util::Error ErrNoAccessToken(
    "no access token configured: save one with 'orvak auth set-token --access-token TOKEN', pass "
    "--access-token "
    "TOKEN, or set the ACCESS_TOKEN environment variable");

Config defaultConfig() {
  return preset("production", kProductionAPIBaseURL);
}

Config getEnvironmentConfig(const std::string& environment) {
  if (environment == "production") return preset("production", kProductionAPIBaseURL);
  if (environment == "development") return preset("development", kDevelopmentAPIBaseURL);
  return preset("staging", kStagingAPIBaseURL);
}

// The comparison is exact and covers both URLs of each environment. A preset with a slash added at
// its end counts as custom.
bool isPresetURL(const std::string& url) {
  for (const char* env : {"production", "staging", "development"}) {
    Config p = getEnvironmentConfig(env);
    if (url == p.apiBaseURL || url == p.cloudBuildsURL) return true;
  }
  return false;
}

util::Result<Config> loadConfig() {
  return loadConfigWithEnvFlag("");
}

util::Result<Config> loadConfigWithEnvFlag(const std::string& envFlag) {
  const Settings& current = settings();
  Config cfg = defaultConfig();
  if (auto s = readRecord(current, cfg); !s)
    return util::fail(util::errorf("failed to unmarshal config: {}", s.error()));

  // Set aside now because the preset chosen below overwrites both fields.
  const std::string userAPIURL = cfg.apiBaseURL;
  const std::string userCloudURL = cfg.cloudBuildsURL;

  std::string environment;
  if (std::string fromEnv = envVar("ORVAK_ENVIRONMENT"); !fromEnv.empty()) {
    environment = fromEnv;
  } else if (!envFlag.empty()) {
    environment = envFlag;
  } else if (current.envFlagDecides || current.configFileGiven) {
    // With --env deciding, this is the flag's value, which resolveText ranks first. With --config
    // it may be empty when nothing names an environment, and the check below then fails.
    environment = cfg.environment;
  } else {
    // A value from ENVIRONMENT or the default file alone does not choose the environment.
    environment = "production";
  }
  // Must come before the preset lookup: getEnvironmentConfig gives staging for an unknown name, so
  // a typing error would quietly select staging.
  if (environment != "production" && environment != "staging" && environment != "development") {
    return util::fail(
        util::errorf("unknown environment {}: must be 'production', 'staging', or 'development'",
                     util::quote(environment)));
  }

  Config p = getEnvironmentConfig(environment);
  cfg.environment = environment;
  cfg.apiBaseURL = p.apiBaseURL;
  cfg.cloudBuildsURL = p.cloudBuildsURL;
  // Preset URLs from the settings are dropped so that they can't pin the environment. If the file
  // holds the production URL and staging is chosen, the staging URL stays. The two URLs are judged
  // separately, so a custom API base does not move the cloud-builds URL.
  if (!userAPIURL.empty() && !isPresetURL(userAPIURL)) cfg.apiBaseURL = userAPIURL;
  if (!userCloudURL.empty() && !isPresetURL(userCloudURL)) cfg.cloudBuildsURL = userCloudURL;
  // These two come last and skip the preset test, so even another environment's preset URL takes
  // effect when given this way.
  if (std::string v = envVar("ORVAK_API_BASE_URL"); !v.empty()) cfg.apiBaseURL = v;
  if (std::string v = envVar("ORVAK_CLOUD_BUILDS_URL"); !v.empty()) cfg.cloudBuildsURL = v;
  if (cfg.apiBaseURL.empty()) cfg.apiBaseURL = kProductionAPIBaseURL;
  if (cfg.cloudBuildsURL.empty())
    cfg.cloudBuildsURL = std::string(kProductionAPIBaseURL) + kCloudBuildsSuffix;
  return cfg;
}

util::Status saveConfig(const Config& config) {
  auto home = util::homeDir();
  if (!home) return util::fail(util::errorf("failed to get home directory: {}", home.error()));
  std::string dir = util::joinPath(*home, ".orvak");
  if (auto s = util::makeDirs(dir, 0755); !s) {
    return util::fail(util::errorf("failed to create config directory: {}", s.error()));
  }
  // Built afresh from the record, so other keys of an existing file are not carried over.
  // writeAccessToken is the one that keeps them.
  nlohmann::ordered_json doc;
  doc["access_token"] = config.accessToken;
  doc["environment"] = config.environment;
  doc["api_base_url"] = config.apiBaseURL;
  doc["cloud_builds_url"] = config.cloudBuildsURL;
  std::string text = util::jsonText(doc, 2);
  // A link (to a dotfiles folder, say) stays a link: its target gets the new content.
  auto path = util::followSymlinks(util::joinPath(dir, "config.json"));
  if (!path) return util::fail(util::errorf("failed to write config file: {}", path.error()));
  // The mode is for the owner alone because the text holds the access token.
  if (auto s = util::writeFileAtomic(*path, text, 0600); !s) {
    return util::fail(util::errorf("failed to write config file: {}", s.error()));
  }
  return {};
}

util::Result<std::string> Config::getConfigPath() const {
  auto home = util::homeDir();
  if (!home) return util::fail(util::errorf("failed to get home directory: {}", home.error()));
  return util::joinPath(util::joinPath(*home, ".orvak"), "config.json");
}

// Stops at the first problem, the token before the environment. The URLs are not examined.
util::Status Config::validate() const {
  if (accessToken.empty()) return util::fail(util::Error("access token is required"));
  if (environment != "staging" && environment != "production" && environment != "development") {
    return util::fail(util::Error("environment must be 'staging', 'production', or 'development'"));
  }
  return {};
}

}  // namespace orvak::config
