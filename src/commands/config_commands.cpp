/*
 * Builds the config command group and carries out its two subcommands: one writes a template to a
 * path that must not exist yet, the other looks up, loads and prints the settings found from the
 * working directory. configCmd ties each subcommand's run function to configInit or configShow,
 * and configShow hands a loaded config to printProjectConfig. Failures come back as a util::Status
 * that names the failing step; normal output goes to standard output.
 */
#include "commands/config_commands.hpp"

#include <fmt/format.h>

#include "commands/project_file.hpp"
#include "logger/logger.hpp"
#include "util/console.hpp"
#include "util/fs.hpp"
#include "util/path.hpp"
#include "util/text.hpp"

namespace orvak::commands {

util::Status configInit(const std::string& output) {
  std::string target = output;
  // An empty output, as when the flag is left out, means the working directory and the standard
  // config name. A given path is used as it is.
  if (target.empty()) {
    auto cwd = util::currentDir();
    if (!cwd) return util::fail(util::errorf("failed to get current directory: {}", cwd.error()));
    target = util::joinPath(*cwd, config::kProjectConfigFileName);
  }
  // lstat looks at the name itself and does not follow a symbolic link, so a link whose target is
  // gone still counts as existing. Checking first lets the message say what to do; errors of the
  // creation below are reported as write failures.
  if (util::lstatPath(target)) {
    return util::fail(
        util::errorf("{} already exists; delete it manually before running config init again",
                     util::terminalSafe(target)));
  }
  if (auto s = util::createFileExclusive(target, config::kProjectConfigTemplate, 0644); !s) {
    return util::fail(
        util::errorf("failed to write {}: {}", util::terminalSafe(target), s.error()));
  }
  util::writeStdout(
      fmt::format("✅ Created {}\n   Edit the file to set your project defaults.\n   CLI flags will "
                  "always override values in "
                  "this file.\n",
                  util::terminalSafe(target)));
  return {};
}

void printProjectConfig(const config::ProjectConfig& pc) {
  const std::pair<const char*, const std::string*> rows[] = {
      {"game_id:", &pc.gameVersionID},
      {"exec_path:", &pc.execPath},
      {"local_directory:", &pc.localDirectory},
      {"build_type:", &pc.buildType},
      {"build_creation_type:", &pc.buildCreationType},
      {"game_version:", &pc.gameVersion},
      {"sdk_version:", &pc.sdkVersion},
      {"runtime_environment:", &pc.runtimeEnvironment},
      {"changes_description:", &pc.changesDescription},
      {"major_build_id:", &pc.majorBuildID},
  };
  std::string out;
  for (const auto& [label, value] : rows) {
    // The label is padded to 22 columns, so "game_id:" with its 8 characters gets 14 more spaces
    // before the gap and the value. An empty string counts as not set.
    out += fmt::format("  {:<22} {}\n", label,
                       value->empty() ? "(not set)" : util::terminalSafe(*value));
  }
  // An unset value prints as false here, whereas an unset include_hidden prints no line, so that
  // line tells that the config sets it.
  bool skip = pc.skipFileRegistration.value_or(false);
  out += fmt::format("  {:<22} {}\n", "skip_file_registration:", skip ? "true" : "false");
  if (pc.includeHidden) {
    out += fmt::format("  {:<22} {}\n", "include_hidden:", *pc.includeHidden ? "true" : "false");
  }
  if (!pc.exclude.empty()) {
    std::string patterns;
    for (const std::string& pattern : pc.exclude)
      patterns += (patterns.empty() ? "" : ", ") + util::terminalSafe(util::quote(pattern));
    out += fmt::format("  {:<22} {}\n", "exclude:", patterns);
  }
  util::writeStdout(out);
}

util::Status configShow() {
  auto cwd = util::currentDir();
  if (!cwd) return util::fail(util::errorf("failed to get current directory: {}", cwd.error()));
  auto found = config::loadProjectConfig(*cwd);
  if (!found) return util::fail(util::errorf("failed to load project config: {}", found.error()));
  // Printed before the config is looked at, so these lines appear even when none was found.
  for (const auto& line : found->ignored) {
    util::writeStdout(
        fmt::format("{}{}\n", logger::marker(logger::Level::Warning), util::terminalSafe(line)));
  }
  // Finding no config is a normal result: the else branch prints a hint and the command still
  // succeeds. Only a failed load is an error.
  if (found->config) {
    util::writeStdout(fmt::format("Project config: {}\n\n", util::terminalSafe(found->path)));
    printProjectConfig(*found->config);
    if (!found->config->unknownKeys.empty()) {
      util::writeStdout(fmt::format("\n{}{}\n", logger::marker(logger::Level::Warning),
                                    unknownKeysNote(found->path, found->config->unknownKeys)));
    }
  } else {
    util::writeStdout(
        fmt::format("No orvak.json found in the current directory or any parent directory.\nRun "
                    "`orvak config init` to create "
                    "one in {}\n",
                    util::terminalSafe(*cwd)));
  }
  return {};
}

std::unique_ptr<cli::Command> configCmd() {
  auto group = std::make_unique<cli::Command>(
      "config", "Manage project-level CLI configuration",
      "Manage the project-level orvak.json configuration file.\n\n"
      "The project config (orvak.json) lets you store per-project defaults for upload\n"
      "parameters so you don't have to repeat them on every invocation.\n\n"
      "It is separate from the global auth config (~/.orvak/config.json) which holds\n"
      "your API key.\n\n"
      "Priority order (highest to lowest):\n"
      "  1. CLI flags (--game-id, --exec-path, etc.)\n"
      "  2. orvak.json in the current directory (or nearest ancestor)\n"
      "  3. Interactive prompts (when in interactive mode)");

  auto init = std::make_unique<cli::Command>(
      "init", "Create a orvak.json project config template in the current directory",
      "Creates a orvak.json file in the current directory with all supported upload\n"
      "parameters as commented-out examples. Edit the file to set your project defaults.\n\n"
      "Flags override the project config, so you can always override individual settings\n"
      "on a per-command basis.");
  init->silenceUsage = true;
  // The flag gets a raw pointer to this string, and the run function reads it after configCmd has
  // returned, when a local string would be gone. The lambda's copy of the shared pointer keeps the
  // string alive as long as the command holds that function.
  auto output = std::make_shared<std::string>();
  init->textFlag("output", output.get(), "Path to write the config file (default: ./orvak.json)");
  init->run = [output](const std::vector<std::string>&) { return configInit(*output); };

  auto show = std::make_unique<cli::Command>(
      "show", "Show the project config (orvak.json) found for the current directory");
  show->silenceUsage = true;
  show->run = [](const std::vector<std::string>&) { return configShow(); };

  group->add(std::move(init));
  group->add(std::move(show));
  return group;
}

}  // namespace orvak::commands
