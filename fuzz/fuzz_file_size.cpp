// Byte counts for people: "1023 B", "1.5 KB" ... "8.0 EB".

#include <algorithm>
#include <cstring>

#include "fuzz_support.hpp"
#include "logger/file_size.hpp"

using namespace orvak;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int64_t bytes = 0;
  std::memcpy(&bytes, data, std::min(size, sizeof bytes));
  std::string text = logger::formatFileSize(bytes);
  FUZZ_CHECK(text.size() >= 3 && text.size() <= 24 && text.back() == 'B');
  if (bytes < 1024) {
    FUZZ_CHECK(text == std::to_string(bytes) + " B");
  } else {
    // One decimal, a unit letter, and a value from 1.0 up to (at most) 1024.0 of that unit.
    double value = std::strtod(text.c_str(), nullptr);
    FUZZ_CHECK(value >= 1.0 && value <= 1024.0);
    FUZZ_CHECK(std::strchr("KMGTPE", text[text.size() - 2]) != nullptr && text[text.size() - 3] == ' ');
  }
  return 0;
}
