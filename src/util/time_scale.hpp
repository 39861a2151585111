#pragma once
// The tool's time limits are fixed. Only for tests and diagnostics, the environment variable
// ORVAK_TEST_TIME_SCALE (a number above 0 and at most 1) shortens every limit and wait by that
// factor, down to half a second at least; it can never lengthen or remove one.

#include <chrono>

namespace orvak::util {

std::chrono::milliseconds scaledLimit(std::chrono::milliseconds limit);

}  // namespace orvak::util
