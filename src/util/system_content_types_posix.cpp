/*
 * Supplies /etc/mime.types as text; any failed read counts as empty.
 */
#include "util/system_content_types.hpp"

#include "util/fs.hpp"

namespace orvak::util {

std::string systemMimeTypesText() {
  auto text = util::readFile("/etc/mime.types");
  return text ? *text : std::string();
}

}  // namespace orvak::util
