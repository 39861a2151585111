#pragma once
// `builds assign`: deploy a build to an environment of the game.

#include <memory>
#include <string>

#include "cli/command.hpp"
#include "commands/output_format.hpp"
#include "commands/platform.hpp"

namespace orvak::commands {

std::unique_ptr<cli::Command> assignCmd(std::shared_ptr<Platform> platform);
// In JSON mode the result is the assignment as sent to the platform: {"gameVersionId": ...,
// "buildId": ..., "envId": ...}.
util::Status assignBuild(Platform& platform, const std::string& gameVersionID,
                         const std::string& buildID, const std::string& envID,
                         CommandOutput& output);

}  // namespace orvak::commands
