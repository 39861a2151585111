#pragma once
// `builds status`: a build's processing status once, or polled until it leaves "pending".

#include <memory>
#include <string>

#include "builds/service.hpp"
#include "commands/command.hpp"

namespace orvak::commands {

std::unique_ptr<Command> buildStatusCmd(std::shared_ptr<builds::Service> service);

// Success for "ready", "success" and "complete" (and, one-shot, "pending"); an error for any
// other status. Polling retries every error but an HTTP error answer.
util::Status checkBuildStatus(builds::Service& service, const std::string& gameVersionID, const std::string& buildID,
                              bool poll, int64_t intervalSecs);

}  // namespace orvak::commands
