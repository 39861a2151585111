#pragma once
// The user's configuration: access token, environment and the two base URLs, resolved from the
// settings of the run (settings.hpp), the ORVAK_ variables and the presets of the three
// environments.

#include <string>

#include "util/error.hpp"

namespace orvak::config {

// No access token is configured; the build commands stop with this error before they ask, scan
// or send anything. Test with err.is(ErrNoAccessToken).
extern const util::Error ErrNoAccessToken;

struct Config {
  std::string accessToken;     // "access_token"; empty means none
  std::string environment;     // "environment": production, staging or development
  std::string apiBaseURL;      // "api_base_url": builds API and session exchange
  std::string cloudBuildsURL;  // "cloud_builds_url": the cloud-builds upload service

  // The default path of the configuration file, ~/.orvak/config.json.
  util::Result<std::string> getConfigPath() const;
  util::Status validate() const;
};

// The preset base URLs of the three environments.
inline constexpr const char* kProductionAPIBaseURL = "https://api.orvak.io/api/v3";
inline constexpr const char* kStagingAPIBaseURL = "https://api.staging.orvak.io/api/v3";
inline constexpr const char* kDevelopmentAPIBaseURL = "http://localhost:80/api/v3";
inline constexpr const char* kCloudBuildsSuffix = "/cloud-builds";

Config defaultConfig();
// The preset of the named environment; any name other than production or development gives the
// staging preset.
Config getEnvironmentConfig(const std::string& environment);
bool isPresetURL(const std::string& url);

util::Result<Config> loadConfig();
util::Result<Config> loadConfigWithEnvFlag(const std::string& envFlag);

// Writes the record to ~/.orvak/config.json (folder 0755, file 0600); when that is a symbolic
// link, to the file it points to.
util::Status saveConfig(const Config& config);

}  // namespace orvak::config
