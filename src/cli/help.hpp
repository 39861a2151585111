#pragma once
// Help and usage texts of the command tree.

#include <string>

#include "cli/command.hpp"

namespace orvak::cli {

// The long help (else the short help) and the usage text.
std::string helpText(const Command& cmd);

// "Usage:", the available subcommands in alphabetical order, the command's own flags and the
// global flags, ending in a line break.
std::string usageText(const Command& cmd);

// Commands shown in help and offered as suggestions: all but the `help` command.
bool isAvailableCommand(const Command& cmd);

}  // namespace orvak::cli
