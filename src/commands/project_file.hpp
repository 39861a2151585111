#pragma once
// What the commands take from the project file (orvak.json) beside the upload defaults: the
// game of the project as the default of --game-id, and the note about keys the tool ignores.

#include <string>
#include <vector>

#include "cli/command.hpp"
#include "util/error.hpp"

namespace orvak::commands {

// Makes the game_id of the project file found from the working directory the default of a
// required --game-id flag: the flag still wins, and without either the flag is missing. A
// project file that can't be read is then an error.
void gameIDFromProjectFile(cli::Flag& gameID);

// "Unknown keys in <path> are ignored: "a", "b"" (without a marker).
std::string unknownKeysNote(const std::string& path, const std::vector<std::string>& keys);

}  // namespace orvak::commands
