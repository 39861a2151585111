#pragma once
// Work left running on its own thread after its caller stopped waiting for it (a file whose
// deadline passed). The program entry ends the process without running static destructors while
// such work is still running, so the work never meets a half-destroyed process.

namespace orvak::util {

void abandonedWorkStarted();
void abandonedWorkEnded();
bool abandonedWorkRunning();

}  // namespace orvak::util
