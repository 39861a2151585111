#pragma once
// Runs a command tree over the process arguments: finds the command, parses its flags, runs the
// initializer, checks required flags and runs the action.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/command.hpp"
#include "util/error.hpp"

namespace orvak::cli {

struct Outcome {
  std::optional<util::Error> error;
  // Printed on standard error after the "Error: " line: the usage text of the failing command,
  // or the hint of an unknown command.
  std::string trailer;
};

// `args` are the arguments after the program name. The initializer runs once, after the flags
// were parsed and before required flags are checked, and only when an action runs; its failure
// ends the run without usage text.
Outcome execute(Command& root, const std::vector<std::string>& args,
                const std::function<util::Status()>& initializer);

// Names of available subcommands of `cmd` that resemble `typed` (a prefix, or at most two edits
// away).
std::vector<std::string> suggestionsFor(const Command& cmd, const std::string& typed);

}  // namespace orvak::cli
