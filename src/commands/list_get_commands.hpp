#pragma once
// `builds list` and `builds get`.

#include <memory>
#include <string>

#include "cli/command.hpp"
#include "commands/output_format.hpp"
#include "commands/platform.hpp"

namespace orvak::commands {

std::unique_ptr<cli::Command> listCmd(std::shared_ptr<Platform> platform);
std::unique_ptr<cli::Command> getCmd(std::shared_ptr<Platform> platform);

// In JSON mode the list's result is {"builds": [each build as the platform answered it],
// "total": <the platform's total>}, and the build's result is the build as answered.
util::Status listBuilds(Platform& platform, const builds::ListRequest& request, bool verbose,
                        CommandOutput& output);
util::Status getBuild(Platform& platform, const std::string& gameVersionID,
                      const std::string& buildID, CommandOutput& output);
void displayBuildDetails(const builds::Build& build);

}  // namespace orvak::commands
