/*
 * Shortens limits and waits by a factor taken from the environment, where a missing, malformed or
 * out-of-range value counts as 1.0 and leaves the duration as given.
 */
#include "util/time_scale.hpp"

#include <algorithm>
#include <cstdlib>

namespace orvak::util {
namespace {

double scale() {
  // Read on the first call and kept, so a later change of the variable has no effect.
  static const double value = [] {
    const char* text = std::getenv("ORVAK_TEST_TIME_SCALE");
    if (text == nullptr || *text == '\0') return 1.0;
    char* end = nullptr;
    double v = std::strtod(text, &end);
    return (end != text && *end == '\0' && v > 0 && v <= 1) ? v : 1.0;
  }();
  return value;
}

// `d` shortened by the scale, to no less than `floor` and never lengthened.
std::chrono::milliseconds scaled(std::chrono::milliseconds d, std::chrono::milliseconds floor) {
  double s = scale();
  if (s >= 1.0) return d;
  auto shortened = std::chrono::milliseconds(
      static_cast<std::chrono::milliseconds::rep>(static_cast<double>(d.count()) * s));
  // At scale 0.1 a limit of 2000 ms shrinks to 200 and is raised to the floor of 500, while one of
  // 300 ms stays 300 because min keeps the floor from lengthening it.
  return std::min(d, std::max(shortened, floor));
}

}  // namespace

std::chrono::milliseconds scaledLimit(std::chrono::milliseconds limit) {
  return scaled(limit, std::chrono::milliseconds(500));
}

std::chrono::milliseconds scaledWait(std::chrono::milliseconds wait) {
  return scaled(wait, std::chrono::milliseconds(1));
}

}  // namespace orvak::util
