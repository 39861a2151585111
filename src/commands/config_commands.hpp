#pragma once
// `config init` and `config show`: the project configuration file orvak.json.

#include <memory>
#include <string>

#include "cli/command.hpp"
#include "config/project_config.hpp"

namespace orvak::commands {

std::unique_ptr<cli::Command> configCmd();

util::Status configInit(const std::string& output);
util::Status configShow();
void printProjectConfig(const config::ProjectConfig& pc);

}  // namespace orvak::commands
