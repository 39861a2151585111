#pragma once
// `builds list` and `builds get`.

#include <memory>
#include <string>

#include "builds/service.hpp"
#include "commands/command.hpp"

namespace orvak::commands {

std::unique_ptr<Command> listCmd(std::shared_ptr<builds::Service> service);
std::unique_ptr<Command> getCmd(std::shared_ptr<builds::Service> service);

util::Status listBuilds(builds::Service& service, const builds::ListRequest& request, bool verbose);
util::Status getBuild(builds::Service& service, const std::string& gameVersionID, const std::string& buildID);
void displayBuildDetails(const builds::Build& build);

}  // namespace orvak::commands
