#pragma once

#include <string>

#include "util/error.hpp"

namespace orvak::util {

// The user's home directory: $HOME on POSIX systems, the user profile folder on Windows.
Result<std::string> homeDir();

}  // namespace orvak::util
