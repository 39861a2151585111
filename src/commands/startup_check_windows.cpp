#include <chrono>
#include <thread>

#include <windows.h>

#include "commands/startup_check.hpp"
#include "util/console.hpp"

namespace orvak::commands {

bool startedFromFileManager() {
  // A console created for this process alone means nobody started it from a command prompt.
  DWORD processes[2];
  if (GetConsoleProcessList(processes, 2) != 1) return false;
  util::writeStderr("This is a command line tool.\n\nYou need to open cmd.exe and run it from there.\n");
  std::this_thread::sleep_for(std::chrono::seconds(5));
  return true;
}

}  // namespace orvak::commands
