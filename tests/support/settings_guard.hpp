#pragma once

#include "config/settings_store.hpp"

namespace orvak::testing {

// Sets the process-wide verbose setting for a test and resets the store afterwards.
class SettingsGuard {
 public:
  explicit SettingsGuard(bool verbose = false) {
    config::Settings().Reset();
    config::Settings().SetOverride("verbose", verbose);
  }
  ~SettingsGuard() { config::Settings().Reset(); }
};

}  // namespace orvak::testing
