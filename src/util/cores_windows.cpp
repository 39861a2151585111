/*
 * Counts the set bits of the process's affinity mask; a mask of 0, as with threads in several
 * processor groups, falls through to the online count.
 */
#include <windows.h>

#include <bit>
#include <cstdint>
#include <thread>

#include "util/cores.hpp"

namespace orvak::util {

unsigned availableCores() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) != 0 && process != 0)
    return static_cast<unsigned>(std::popcount(static_cast<uint64_t>(process)));
  const unsigned online = std::thread::hardware_concurrency();
  return online > 0 ? online : 1;
}

}  // namespace orvak::util
