#include "config/access_token_check.hpp"

#include "config/settings_store.hpp"
#include "util/text.hpp"

namespace orvak::config {

util::Status CheckAccessToken(const std::string& token) {
  if (!util::hasControlCharacter(token)) return {};
  const SettingsStore& store = Settings();
  switch (store.SourceOf("access_token")) {
    case SettingsStore::Source::File:
      if (!store.ConfigFileUsed().empty()) {
        return util::fail(
            util::errorf("the access token in {} holds a control character; save it again with "
                         "'orvak auth set-token'",
                         store.ConfigFileUsed()));
      }
      break;
    case SettingsStore::Source::Override:
    case SettingsStore::Source::Flag:
      return util::fail(
          util::Error("the access token given with --access-token holds a control character"));
    case SettingsStore::Source::Environment:
      return util::fail(util::Error(
          "the access token in the ACCESS_TOKEN environment variable holds a control character"));
    case SettingsStore::Source::None:
    case SettingsStore::Source::FlagDefault:
      break;
  }
  return util::fail(util::Error(
      "the access token holds a control character; save it again with 'orvak auth set-token'"));
}

}  // namespace orvak::config
