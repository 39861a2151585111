#include "builds/base_path.hpp"

#include "util/fs.hpp"
#include "util/path.hpp"

namespace orvak::builds {

std::string deriveBasePath(const std::string& localDirectory) {
  std::string base = util::baseName(localDirectory);
  if (base == "." || base.empty()) {
    if (auto abs = util::absolutePath(localDirectory.empty() ? "." : localDirectory))
      base = util::baseName(*abs);
  }
  if (base.empty()) base = "build";
  return base;
}

}  // namespace orvak::builds
