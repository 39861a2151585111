#pragma once
// `auth set-token`, `auth logout` and `auth status`: the stored access token.

#include <memory>
#include <string>

#include "commands/command.hpp"

namespace orvak::commands {

std::unique_ptr<Command> AuthCmd();

util::Status setToken(const std::string& accessToken);
util::Status logout();
util::Status status();

}  // namespace orvak::commands
