/*
 * Turns a file name's extension into a content type through one hash map that is filled in the
 * constructor and only read afterwards. The constructor copies in the built-in table, then cuts
 * the given text into lines, splits each with fieldsOf and adds one entry per extension. Keys and
 * queries meet in one form, lower case with the dot. contentTypeForExtension sends its lookups to
 * a single shared table built from the system's text.
 */
#include "util/mime_types.hpp"

#include <utility>
#include <vector>

#include "util/path.hpp"
#include "util/system_content_types.hpp"
#include "util/text.hpp"

namespace orvak::util {
namespace {

// Extensions here must be lower case and start with a dot: they become keys as written, while
// lookup lowers the extension it is asked for.
constexpr std::pair<std::string_view, std::string_view> kBuiltinTypes[] = {
    // Text
    {".css", "text/css; charset=utf-8"},
    {".csv", "text/csv; charset=utf-8"},
    {".htm", "text/html; charset=utf-8"},
    {".html", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".txt", "text/plain; charset=utf-8"},
    {".xml", "text/xml; charset=utf-8"},
    {".json", "application/json"},
    // Images
    {".avif", "image/avif"},
    {".bmp", "image/bmp"},
    {".gif", "image/gif"},
    {".ico", "image/x-icon"},
    {".jpeg", "image/jpeg"},
    {".jpg", "image/jpeg"},
    {".png", "image/png"},
    {".svg", "image/svg+xml"},
    {".tif", "image/tiff"},
    {".tiff", "image/tiff"},
    {".webp", "image/webp"},
    // Audio
    {".aac", "audio/aac"},
    {".flac", "audio/flac"},
    {".m4a", "audio/mp4"},
    {".mp3", "audio/mpeg"},
    {".oga", "audio/ogg"},
    {".ogg", "audio/ogg"},
    {".opus", "audio/opus"},
    {".wav", "audio/wav"},
    // Video
    {".avi", "video/x-msvideo"},
    {".mkv", "video/x-matroska"},
    {".mov", "video/quicktime"},
    {".mp4", "video/mp4"},
    {".mpeg", "video/mpeg"},
    {".ogv", "video/ogg"},
    {".webm", "video/webm"},
    // Fonts
    {".otf", "font/otf"},
    {".ttf", "font/ttf"},
    {".woff", "font/woff"},
    {".woff2", "font/woff2"},
    // Archives
    {".7z", "application/x-7z-compressed"},
    {".bz2", "application/x-bzip2"},
    {".gz", "application/gzip"},
    {".rar", "application/vnd.rar"},
    {".tar", "application/x-tar"},
    {".xz", "application/x-xz"},
    {".zip", "application/zip"},
    {".zst", "application/zstd"},
    // Others
    {".pdf", "application/pdf"},
    {".wasm", "application/wasm"},
};

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

// The blank-separated fields of a line, up to a "#" that starts a field.
std::vector<std::string_view> fieldsOf(std::string_view line) {
  // The fields are views into `line`, so they hold only as long as the text behind it.
  std::vector<std::string_view> fields;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && isBlank(line[i])) ++i;
    // A "#" inside a field is kept: "a/b x#y" gives "a/b" and "x#y", while "a/b x #y" gives "a/b"
    // and "x".
    if (i == line.size() || line[i] == '#') break;
    size_t start = i;
    while (i < line.size() && !isBlank(line[i])) ++i;
    fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

}  // namespace

std::string_view fileExtension(std::string_view path) {
  for (size_t i = path.size(); i > 0; --i) {
    // Going backwards, a separator met before a dot ends the search, so the dot in "a.b/c" is not
    // taken for an extension.
    if (util::isPathSeparator(path[i - 1])) return {};
    if (path[i - 1] == '.') return path.substr(i - 1);
  }
  return {};
}

ContentTypes::ContentTypes(std::string_view mimeTypesText) {
  for (const auto& [ext, type] : kBuiltinTypes) types_.emplace(ext, type);
  // The first entry for an extension wins, so the built-in ones stay.
  while (!mimeTypesText.empty()) {
    size_t end = mimeTypesText.find('\n');
    std::string_view line = mimeTypesText.substr(0, end);
    // The last line may lack a newline. Then npos + 1 would wrap to 0, nothing would be removed
    // and the loop would not end.
    mimeTypesText.remove_prefix(end == std::string_view::npos ? mimeTypesText.size() : end + 1);
    auto fields = fieldsOf(line);
    // Field 0 is the type, so a blank line, a comment or a type without extensions adds nothing.
    for (size_t i = 1; i < fields.size(); ++i) {
      std::string_view ext = fields[i];
      // "png" and ".png" lead to the same key; a lone "." leaves nothing and is skipped.
      if (ext.starts_with('.')) ext.remove_prefix(1);
      if (ext.empty()) continue;
      // emplace leaves an existing key alone, so among the text's own lines the earlier one wins
      // too.
      types_.emplace("." + util::asciiLower(ext), std::string(fields[0]));
    }
  }
}

std::string ContentTypes::lookup(std::string_view extension) const {
  if (!extension.empty()) {
    if (auto it = types_.find(util::asciiLower(extension)); it != types_.end()) return it->second;
  }
  return std::string(kDefaultContentType);
}

std::string contentTypeForExtension(std::string_view extension) {
  // A function-local static is initialised once even with concurrent callers; later changes to the
  // system's table are not seen by this process.
  static const ContentTypes system(systemMimeTypesText());
  return system.lookup(extension);
}

}  // namespace orvak::util
