#pragma once
// `auth set-token`, `auth logout` and `auth status`: the stored access token.

#include <memory>
#include <string>

#include "cli/command.hpp"

namespace orvak::commands {

std::unique_ptr<cli::Command> authCmd();

util::Status setToken(const std::string& accessToken);
util::Status logout();
util::Status status();

}  // namespace orvak::commands
