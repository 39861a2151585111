#include "logger/file_size.hpp"

#include <fmt/format.h>

namespace orvak::logger {

std::string formatFileSize(int64_t bytes) {
  constexpr int64_t kUnit = 1024;
  if (bytes < kUnit) return fmt::format("{} B", bytes);
  int64_t divisor = kUnit;
  int exponent = 0;
  // The next unit is taken on the integer quotient, so 1048575 stays "1024.0 KB".
  for (int64_t n = bytes / kUnit; n >= kUnit; n /= kUnit) {
    divisor *= kUnit;
    ++exponent;
  }
  static constexpr char kUnits[] = "KMGTPE";
  return fmt::format("{:.1f} {}B", static_cast<double>(bytes) / static_cast<double>(divisor),
                     kUnits[exponent]);
}

}  // namespace orvak::logger
