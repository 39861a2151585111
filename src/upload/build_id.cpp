/*
 * Rejects unusable build IDs, testing for control characters first, so that the second message can
 * print the ID without the escaping of quote().
 */
#include "upload/build_id.hpp"

#include "util/text.hpp"

namespace orvak::upload {

util::Status validateBuildId(const std::string& buildId) {
  if (util::hasControlCharacter(buildId)) {
    return util::fail(util::errorf("build ID {} holds a control character", util::quote(buildId)));
  }
  if (buildId.empty() || buildId == "undefined" || buildId == "null" || buildId.size() < 10) {
    return util::fail(util::errorf("invalid build ID: '{}'", buildId));
  }
  return {};
}

}  // namespace orvak::upload
