#pragma once
// The executable of a build must be something Windows can launch.

#include <string>

#include "util/error.hpp"

namespace orvak::upload {

// True when the last element of the path ends in .exe, .cmd or .bat (any case); backslashes
// count as separators.
bool hasWindowsLauncherExtension(const std::string& path);

// The executable's path written the way the scan writes the paths of the build's files: "."
// elements and doubled separators dropped, inner ".." resolved, and on Windows "\" written as
// "/". "./game.exe" becomes "game.exe", so the registered entry names the stored object. An empty
// path stays empty.
std::string NormalizeExecPath(const std::string& execPath);

// "exec-path %q must end with .exe, .cmd, or .bat" unless it does.
util::Status ValidateWindowsExecPath(const std::string& execPath);

}  // namespace orvak::upload
