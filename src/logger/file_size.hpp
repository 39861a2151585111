#pragma once

#include <cstdint>
#include <string>

namespace orvak::logger {

// A byte count for people: "1023 B", "1.5 KB", "5.0 GB" (powers of 1024).
std::string formatFileSize(int64_t bytes);

}  // namespace orvak::logger
