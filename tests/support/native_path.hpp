#pragma once

#include <algorithm>
#include <string>

#include "util/path.hpp"

namespace orvak::testing {

// A path written with "/" in the platform's own form (backslashes on Windows), as the tool
// prints the paths it joins.
inline std::string nativePath(std::string path) {
  std::replace(path.begin(), path.end(), '/', util::kPathSeparator);
  return path;
}

}  // namespace orvak::testing
