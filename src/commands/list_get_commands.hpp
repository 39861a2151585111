#pragma once
// `builds list` and `builds get`.

#include <memory>
#include <string>

#include "builds/service.hpp"
#include "cli/command.hpp"
#include "commands/output_format.hpp"

namespace orvak::commands {

std::unique_ptr<cli::Command> listCmd(std::shared_ptr<builds::Service> service);
std::unique_ptr<cli::Command> getCmd(std::shared_ptr<builds::Service> service);

// In JSON mode the list's result is {"builds": [each build as the platform answered it],
// "total": <the platform's total>}, and the build's result is the build as answered.
util::Status listBuilds(builds::Service& service, const builds::ListRequest& request, bool verbose,
                        CommandOutput& output);
util::Status getBuild(builds::Service& service, const std::string& gameVersionID,
                      const std::string& buildID, CommandOutput& output);
void displayBuildDetails(const builds::Build& build);

}  // namespace orvak::commands
