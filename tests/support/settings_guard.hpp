#pragma once

#include <string>

#include "config/settings.hpp"

namespace orvak::testing {

// Gives a test fresh settings of the run with the given verbose switch, and fresh ones again
// afterwards.
class SettingsGuard {
 public:
  explicit SettingsGuard(bool verbose = false) {
    config::Settings settings;
    settings.verbose = verbose;
    config::setSettings(std::move(settings));
  }
  ~SettingsGuard() { config::setSettings(config::Settings()); }

  // As if the run had been given --access-token `token`.
  static void useAccessToken(const std::string& token) {
    config::Settings settings = config::settings();
    settings.accessToken = {config::Source::Flag, token, false};
    config::setSettings(std::move(settings));
  }
};

}  // namespace orvak::testing
