#pragma once
// `builds status`: a build's processing status once, or polled until it leaves "pending".

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "cli/command.hpp"
#include "commands/platform.hpp"

namespace orvak::commands {

std::unique_ptr<cli::Command> buildStatusCmd(std::shared_ptr<Platform> platform);

inline constexpr const char* kPollTimeoutHelp =
    "Stop polling with an error when the build is still pending after this long (e.g. 90s, 30m, "
    "2h); no limit by "
    "default";

// Success for "ready", "success" and "complete" (and, one-shot, "pending"); an error for any
// other status. Polling retries every error but an HTTP error answer and a refused access token;
// with a timeout above zero it gives up once that much time has passed (the last pause is cut
// short to end there). The last build the platform answered is left in `last` when given.
util::Status checkBuildStatus(Platform& platform, const std::string& gameVersionID,
                              const std::string& buildID, bool poll, int64_t intervalSecs,
                              std::chrono::nanoseconds timeout = std::chrono::nanoseconds(0),
                              std::optional<builds::Build>* last = nullptr);

}  // namespace orvak::commands
