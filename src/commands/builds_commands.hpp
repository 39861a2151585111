#pragma once
// The `builds` group: every build command shares the one service object it is given.

#include <memory>

#include "builds/service.hpp"
#include "cli/command.hpp"

namespace orvak::commands {

std::unique_ptr<cli::Command> BuildsCmd(std::shared_ptr<builds::Service> buildsService);

}  // namespace orvak::commands
