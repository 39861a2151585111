#pragma once
// The content types the operating system knows, in the format of /etc/mime.types: one
// "type ext1 ext2 ..." per line. On Linux the file /etc/mime.types itself (empty when there is
// none); on Windows the types registered for file extensions (the "Content Type" value of the
// extension's key under Software\Classes, the user's registrations first).

#include <string>

namespace orvak::util {

std::string systemMimeTypesText();

}  // namespace orvak::util
