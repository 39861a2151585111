#pragma once
// The executable of a build must be something Windows can launch.

#include <string>

#include "util/error.hpp"

namespace orvak::api {

// True when the last element of the path ends in .exe, .cmd or .bat (any case); backslashes
// count as separators.
bool hasWindowsLauncherExtension(const std::string& path);

// "exec-path %q must end with .exe, .cmd, or .bat" unless it does.
util::Status ValidateWindowsExecPath(const std::string& execPath);

}  // namespace orvak::api
