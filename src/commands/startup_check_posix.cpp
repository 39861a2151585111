/*
 * Answers false at once, so runMain carries on without waiting.
 */
#include "commands/startup_check.hpp"

namespace orvak::commands {

bool startedFromFileManager() {
  return false;
}

}  // namespace orvak::commands
