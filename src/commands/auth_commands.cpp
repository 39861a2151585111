/*
 * Stores, clears and shows the access token of the configuration. authCmd builds the `auth`
 * command tree, whose run handlers pass straight on to setToken, logout and status; these print
 * their own text and hand failures back as a util::Status. The two that write differ in scope:
 * setToken saves a whole configuration made from the current settings, while logout rewrites the
 * token alone.
 */
#include "commands/auth_commands.hpp"

#include <fmt/format.h>

#include "commands/token_input.hpp"
#include "config/config.hpp"
#include "config/settings.hpp"
#include "logger/logger.hpp"
#include "logger/mask.hpp"
#include "util/console.hpp"
#include "util/text.hpp"

namespace orvak::commands {

// Rebuilds the whole configuration around the new token: the environment and the API URL are
// carried over from the current settings, since saveConfig is given a complete Config and not just
// the changed field.
util::Status setToken(const std::string& accessToken) {
  const config::Settings& settings = config::settings();
  std::string environment = settings.environment.text();
  std::string apiBaseURL = settings.apiBaseURL.text();
  // A URL of the user's own holds in every environment and is kept; a preset one is left out,
  // so that it follows the environment.
  std::string cloudBuildsURL = settings.cloudBuildsURL.text();
  if (config::isPresetURL(cloudBuildsURL)) cloudBuildsURL.clear();
  config::Config cfg{accessToken, environment, apiBaseURL, cloudBuildsURL};
  if (auto s = config::saveConfig(cfg); !s)
    return util::fail(util::errorf("failed to save config: {}", s.error()));
  util::writeStdout(
      fmt::format("✅ Access token saved successfully!\nEnvironment: {}\n", environment));
  // The token is already saved at this point, so a path that can't be determined only drops this
  // line and is no error.
  if (auto path = cfg.getConfigPath())
    util::writeStdout(fmt::format("Config saved to: {}\n", util::terminalSafe(*path)));
  return {};
}

util::Status logout() {
  // Logging out stores an empty token, which status takes to mean that none is saved.
  if (auto s = config::writeAccessToken(config::settings().fileLocation, ""); !s)
    return util::fail(util::errorf("failed to update config: {}", s.error()));
  util::writeStdout(
      "✅ Access token removed successfully!\nAccess token has been removed from configuration.\n");
  return {};
}

// A missing token is a normal answer and returns success; only a configuration that fails to load
// is an error. The environment comes from the configuration loaded here, the token from
// config::settings().
util::Status status(const Reporter& reporter) {
  auto cfg = config::loadConfig();
  if (!cfg) return util::fail(util::errorf("failed to load config: {}", cfg.error()));
  std::string token = config::settings().accessToken.text();
  util::writeStdout(fmt::format("🔐 Token Status:\nEnvironment: {}\n", cfg->environment));
  if (!token.empty()) {
    util::writeStdout("Status: ✅ Token saved\n");
    reporter.log().summary(logger::Level::Info, "Access Token: {}", logger::maskToken(token));
  } else {
    util::writeStdout(
        "Status: ❌ No token saved\nUse 'orvak auth set-token --access-token <token>' to save a "
        "token\n");
  }
  return {};
}

std::unique_ptr<cli::Command> authCmd(std::shared_ptr<const Reporter> reporter) {
  auto auth = std::make_unique<cli::Command>(
      "auth", "Manage Orvak authentication and access tokens",
      "Manage your Orvak authentication and access tokens with secure storage and validation.\n\n"
      "The authentication system provides:\n"
      "• Secure token storage in ~/.orvak/config.json\n"
      "• Automatic token validation before API operations\n"
      "• Session management with automatic refresh\n"
      "• Support for multiple environments (staging, production, development)");

  auto set = std::make_unique<cli::Command>(
      "set-token", "Save access token to configuration",
      "Save your Orvak access token to the configuration file. The token will be "
      "stored securely in ~/.orvak/config.json.");
  set->silenceUsage = true;
  // The flag keeps a raw pointer to this text and fills it during parsing, after authCmd has
  // returned. The copy of the shared pointer in the run handler keeps the text alive until then; a
  // plain local would leave the flag with a dangling pointer.
  auto token = std::make_shared<std::string>();
  set->textFlag("access-token", token.get(), "Orvak access token (required)").required = true;
  set->run = [token](const std::vector<std::string>&) -> util::Status {
    auto value = accessTokenFromFlag(*token);
    if (!value) return util::fail(value.error());
    return setToken(*value);
  };

  auto out = std::make_unique<cli::Command>(
      "logout", "Logout and clear stored credentials",
      "Logout from Orvak and clear your stored access token from configuration.");
  out->silenceUsage = true;
  out->run = [](const std::vector<std::string>&) { return logout(); };

  auto stat = std::make_unique<cli::Command>("status", "Show saved token status",
                                             "Show whether an access token is saved in your "
                                             "configuration and display basic token information.");
  stat->silenceUsage = true;
  stat->run = [reporter](const std::vector<std::string>&) { return status(*reporter); };

  auth->add(std::move(set));
  auth->add(std::move(out));
  auth->add(std::move(stat));
  return auth;
}

}  // namespace orvak::commands
