#pragma once
// Lexical path operations (no file-system access). The separator is "/" and, on Windows, "\"
// as well; results use the platform's separator.

#include <string>
#include <string_view>

#include "util/error.hpp"

namespace orvak::util {

#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

bool isPathSeparator(char c);

// The last element, trailing separators ignored; "." for an empty path, the separator alone
// for a path of separators only.
std::string baseName(std::string_view path);

// The shortest equivalent path: doubled separators, "." elements and inner ".." elements
// removed; "." for an empty result.
std::string cleanPath(std::string_view path);

// The elements joined with the separator and cleaned; empty elements are left out.
std::string joinPath(std::string_view a, std::string_view b);

// The start of every joinPath(dir, name) for a single name (no separator, not "." or ".."):
// that path is this prefix followed by the name, so a directory's many entries are named without
// cleaning each path again. Empty for ".".
std::string childPathPrefix(std::string_view dir);

bool isAbsolutePath(std::string_view path);

// The parent directory of a cleaned path.
std::string dirName(std::string_view path);

// The path with the platform's separators written as "/": on Windows every "\" becomes "/";
// elsewhere the path is returned as it is ("\" is a character of a name there).
std::string toSlash(std::string_view path);

// `target` relative to `base` (both absolute or both relative), as in "MyGame/bin/game.exe".
Result<std::string> relativePath(std::string_view base, std::string_view target);

}  // namespace orvak::util
