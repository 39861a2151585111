#pragma once
// Content types of build files, looked up by file extension: a built-in table of the common
// web types, extended by the system's table (/etc/mime.types where there is one, the registered
// types on Windows). The built-in entries win over the system's.

#include <string>
#include <string_view>
#include <unordered_map>

namespace orvak::util {

inline constexpr std::string_view kDefaultContentType = "application/octet-stream";

// The suffix of the last path element from its last "." on, dot included ("x/a.tar.gz" ->
// ".gz", ".env" -> ".env"); empty when that element has no dot.
std::string_view fileExtension(std::string_view path);

// A table of extension -> content type.
class ContentTypes {
 public:
  // The built-in table extended by `mimeTypesText` in the format of /etc/mime.types: one
  // "type ext1 ext2 ..." per line, blanks or tabs between fields, "#" starting a comment.
  explicit ContentTypes(std::string_view mimeTypesText = {});

  // The type for an extension with its dot (".png"), case-insensitive;
  // "application/octet-stream" for "" and for anything unknown.
  std::string lookup(std::string_view extension) const;

 private:
  std::unordered_map<std::string, std::string> types_;  // keys lower case, with the dot
};

// Lookup in the built-in table extended by the system's table, read once on first use (safe
// from any number of threads).
std::string contentTypeForExtension(std::string_view extension);

}  // namespace orvak::util
