#pragma once
// The tool's time limits are fixed. Only for tests and diagnostics, the environment variable
// ORVAK_TEST_TIME_SCALE (a number above 0 and at most 1) shortens every limit by that factor,
// down to half a second at least, and every wait between two tries by that factor alone, down to
// a millisecond; it can never lengthen or remove one.

#include <chrono>

namespace orvak::util {

std::chrono::milliseconds scaledLimit(std::chrono::milliseconds limit);

// A pause before the next try needs no floor of its own: a shorter one only makes the next try
// come sooner, where a shorter limit could cut an exchange that a loaded machine runs slowly.
std::chrono::milliseconds scaledWait(std::chrono::milliseconds wait);

}  // namespace orvak::util
