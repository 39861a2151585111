#pragma once

namespace orvak::commands {

// True (after telling the user and waiting) when the program was started from the Windows file
// manager rather than from a console; always false elsewhere.
bool startedFromFileManager();

}  // namespace orvak::commands
