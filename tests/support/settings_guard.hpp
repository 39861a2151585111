#pragma once

#include <string>

#include "config/settings.hpp"

namespace orvak::testing {

// Gives a test fresh settings of the run, and fresh ones again afterwards. (Verbose and quiet
// output are chosen by the logger a test hands to what it makes, not by the settings.)
class SettingsGuard {
 public:
  SettingsGuard() { config::setSettings(config::Settings()); }
  ~SettingsGuard() { config::setSettings(config::Settings()); }

  // As if the run had been given --access-token `token`.
  static void useAccessToken(const std::string& token) {
    config::Settings settings = config::settings();
    settings.accessToken = {config::Source::Flag, token, false};
    config::setSettings(std::move(settings));
  }
};

}  // namespace orvak::testing
