/*
 * Supplies the default of the game flag from the project file and words the note about keys that
 * are ignored.
 */
#include "commands/project_file.hpp"

#include <fmt/format.h>

#include "config/project_config.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"

namespace orvak::commands {

void gameIDFromProjectFile(cli::Flag& gameID) {
  // Installing the fallback reads nothing; the working directory and the file are looked up when
  // it is called. Finding no configuration gives an empty string, not an error.
  gameID.fallback = []() -> util::Result<std::string> {
    auto cwd = util::currentDir();
    if (!cwd) return util::fail(util::errorf("failed to get current directory: {}", cwd.error()));
    auto found = config::loadProjectConfig(*cwd);
    if (!found) return util::fail(util::errorf("failed to load project config: {}", found.error()));
    return found->config ? found->config->gameVersionID : std::string();
  };
}

std::string unknownKeysNote(const std::string& path, const std::vector<std::string>& keys) {
  std::string list;
  for (const auto& k : keys) list += (list.empty() ? "" : ", ") + util::quote(k);
  return fmt::format("Unknown keys in {} are ignored: {}", util::terminalSafe(path), list);
}

}  // namespace orvak::commands
