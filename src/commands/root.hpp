#pragma once
// The program entry: the root command with its global flags, the start-up hook that prepares
// the run's settings, and the `version` command.

#include <memory>
#include <string>

#include "cli/command.hpp"
#include "commands/reporter.hpp"

namespace orvak::commands {

inline constexpr const char* kVersion = ORVAK_VERSION;

// Values of the global flags.
struct GlobalFlags {
  std::string cfgFile;
  std::string accessToken;
  bool verbose = false;
  std::string env;
  bool quiet = false;
  std::string caBundle;
  bool version = false;  // the root's --version
  // The flags themselves, set by rootCommand: whether the user gave --access-token or --env
  // (an empty value counts as given).
  const cli::Flag* accessTokenFlag = nullptr;
  const cli::Flag* envFlag = nullptr;
  const cli::Flag* caBundleFlag = nullptr;
  // The run's voice, handed to every command; start-up sets its switches.
  std::shared_ptr<Reporter> reporter = std::make_shared<Reporter>();
};

// The root command with the global flags and every command group attached.
std::unique_ptr<cli::Command> rootCommand(GlobalFlags& globals);

// The three lines `orvak version` and `orvak --version` print.
std::string versionText();

// The start-up hook: reads the configuration file and resolves the run's settings from it, the
// environment variables and the global flags.
util::Status initConfig(const GlobalFlags& globals);

// Runs the tool over the process arguments and returns the exit code.
int runMain(int argc, char** argv);

}  // namespace orvak::commands
