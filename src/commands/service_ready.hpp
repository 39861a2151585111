#pragma once
// The first step of every build command that talks to the platform: the service must have a way
// to reach it. Without an access token the command stops with that error as it is; any other
// failure (a configuration that can't be loaded) reads as a failure of the command's operation.

#include <string_view>

#include "builds/service.hpp"
#include "util/error.hpp"

namespace orvak::commands {

// `operation` is the command's own wrapping, such as "failed to list builds".
util::Status serviceReady(builds::Service& service, std::string_view operation);

}  // namespace orvak::commands
