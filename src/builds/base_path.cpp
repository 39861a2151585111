#include "builds/base_path.hpp"

#include "util/fs.hpp"
#include "util/path.hpp"

namespace orvak::builds {

std::string deriveBasePath(const std::string& localDirectory) {
  // A path that ends in dot segments ("..", "../..", "sub/..") names a folder only through the
  // working directory: its name is the last element of the absolute directory.
  std::string base = util::baseName(util::cleanPath(localDirectory));
  if (base == "." || base == "..") {
    if (auto abs = util::absolutePath(localDirectory.empty() ? "." : localDirectory))
      base = util::baseName(*abs);
  }
  if (base.empty()) base = "build";
  return base;
}

}  // namespace orvak::builds
