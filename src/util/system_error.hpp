#pragma once

#include <string>

#include "util/error.hpp"

namespace orvak::util {

// The system's description of an errno value, such as "no such file or directory".
std::string errnoText(int err);

// A file-system error in the form "open /path/to/file: no such file or directory".
Error systemError(const std::string& op, const std::string& path, int err);

// The errno value a system error was made from, or 0.
int errnoOf(const Error& e);

}  // namespace orvak::util
