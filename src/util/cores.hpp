#pragma once

namespace orvak::util {

// The processor cores this process may run on: those of its affinity (a `taskset`, a
// container's CPU set), else every core the system has online; at least 1. Thread counts
// follow it, so a run confined to two cores does not start threads for fifteen.
unsigned availableCores();

}  // namespace orvak::util
