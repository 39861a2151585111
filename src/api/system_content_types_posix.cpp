/*
 * Reads the system's MIME type table; a failed read gives empty text.
 */
#include "api/system_content_types.hpp"

#include "util/fs.hpp"

namespace orvak::api {

std::string systemMimeTypesText() {
  auto text = util::readFile("/etc/mime.types");
  return text ? *text : std::string();
}

}  // namespace orvak::api
