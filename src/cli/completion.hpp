#pragma once
// The `completion` command: shell completion scripts generated from the command tree.

#include <memory>
#include <string>

#include "cli/command.hpp"

namespace orvak::cli {

std::unique_ptr<Command> completionCmd();

// The script for "bash", "zsh", "fish" or "powershell", completing the commands and flags of
// the tree below `root`.
std::string completionScript(const Command& root, const std::string& shell);

}  // namespace orvak::cli
