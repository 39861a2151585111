#pragma once
// `auth set-token`, `auth logout` and `auth status`: the stored access token.

#include <memory>
#include <string>

#include "cli/command.hpp"
#include "commands/reporter.hpp"

namespace orvak::commands {

std::unique_ptr<cli::Command> authCmd(std::shared_ptr<const Reporter> reporter);

util::Status setToken(const std::string& accessToken);
util::Status logout();
util::Status status(const Reporter& reporter);

}  // namespace orvak::commands
