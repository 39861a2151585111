#include "util/time_scale.hpp"

#include <algorithm>
#include <cstdlib>

namespace orvak::util {
namespace {

double scale() {
  static const double value = [] {
    const char* text = std::getenv("ORVAK_TEST_TIME_SCALE");
    if (text == nullptr || *text == '\0') return 1.0;
    char* end = nullptr;
    double v = std::strtod(text, &end);
    return (end != text && *end == '\0' && v > 0 && v <= 1) ? v : 1.0;
  }();
  return value;
}

}  // namespace

std::chrono::milliseconds scaledLimit(std::chrono::milliseconds limit) {
  double s = scale();
  if (s >= 1.0) return limit;
  constexpr std::chrono::milliseconds kFloor{500};
  auto scaled = std::chrono::milliseconds(
      static_cast<std::chrono::milliseconds::rep>(static_cast<double>(limit.count()) * s));
  return std::min(limit, std::max(scaled, kFloor));
}

std::chrono::milliseconds scaledWait(std::chrono::milliseconds wait) {
  double s = scale();
  if (s >= 1.0) return wait;
  constexpr std::chrono::milliseconds kFloor{1};
  auto scaled = std::chrono::milliseconds(
      static_cast<std::chrono::milliseconds::rep>(static_cast<double>(wait.count()) * s));
  return std::min(wait, std::max(scaled, kFloor));
}

}  // namespace orvak::util
