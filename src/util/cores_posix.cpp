/*
 * Counts the processors in the affinity set; when the kernel's set outgrows cpu_set_t the call
 * fails and the online count stands in.
 */
#include <sched.h>

#include <thread>

#include "util/cores.hpp"

namespace orvak::util {

unsigned availableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  const unsigned online = std::thread::hardware_concurrency();
  return online > 0 ? online : 1;
}

}  // namespace orvak::util
