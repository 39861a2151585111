#pragma once
// The manual page orvak(1), written from the command tree: every command with its help text
// and flags, the global flags, then the environment, the files, the exit status and the
// examples of the help texts. Generated at build time, it can't drift from `orvak help`.

#include <string>

#include "cli/command.hpp"

namespace orvak::man {

// The page in roff (man macros) for the tree below `root`, for the given version.
std::string manPage(const cli::Command& root, const std::string& version);

}  // namespace orvak::man
