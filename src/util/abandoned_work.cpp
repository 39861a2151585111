/*
 * Keeps one atomic count for the whole process, so each start needs exactly one end.
 */
#include "util/abandoned_work.hpp"

#include <atomic>

namespace orvak::util {
namespace {
std::atomic<int> running{0};
}

void abandonedWorkStarted() {
  ++running;
}
void abandonedWorkEnded() {
  --running;
}
bool abandonedWorkRunning() {
  return running.load() > 0;
}

}  // namespace orvak::util
