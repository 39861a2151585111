#pragma once
// The `builds` group: every build command shares the one service object it is given.

#include <memory>

#include "cli/command.hpp"
#include "commands/platform.hpp"

namespace orvak::commands {

std::unique_ptr<cli::Command> buildsCmd(std::shared_ptr<Platform> platform);

}  // namespace orvak::commands
