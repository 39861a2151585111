/*
 * Reads NO_COLOR at each call; any non-empty value, even "0", turns colour off.
 */
#include <cstdlib>

#include "interactive/is_interactive.hpp"

namespace orvak::interactive {

bool colorWanted() {
  const char* noColor = std::getenv("NO_COLOR");
  return noColor == nullptr || *noColor == '\0';
}

}  // namespace orvak::interactive
