/*
 * A token without control characters passes at once. For any other, the source recorded in the
 * settings picks the error text, which never repeats the token itself.
 */
#include "config/access_token_check.hpp"

#include "config/settings.hpp"
#include "util/text.hpp"

namespace orvak::config {

util::Status checkAccessToken(const std::string& token) {
  if (!util::hasControlCharacter(token)) return {};
  // Only the source comes from here, so a token taken from elsewhere would be blamed on the wrong
  // place.
  const Settings& current = settings();
  switch (current.accessToken.source) {
    case Source::File:
      if (!current.fileRead.empty()) {
        return util::fail(
            util::errorf("the access token in {} holds a control character; save it again with "
                         "'orvak auth set-token'",
                         current.fileRead));
      }
      break;
    case Source::Flag:
      return util::fail(
          util::Error("the access token given with --access-token holds a control character"));
    case Source::Environment:
      // resolveText records the variable that won, so a token from ORVAK_ACCESS_TOKEN is reported
      // under that name.
      return util::fail(util::errorf(
          "the access token in the {} environment variable holds a control character",
          current.accessToken.variable.empty() ? "ACCESS_TOKEN" : current.accessToken.variable));
    case Source::None:
      break;
  }
  return util::fail(util::Error(
      "the access token holds a control character; save it again with 'orvak auth set-token'"));
}

}  // namespace orvak::config
