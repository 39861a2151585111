/*
 * Takes the home directory from the environment, counting an empty $HOME as unset.
 */
#include <cstdlib>

#include "util/home_dir.hpp"

namespace orvak::util {

Result<std::string> homeDir() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return fail(Error("$HOME is not defined"));
  return std::string(home);
}

}  // namespace orvak::util
