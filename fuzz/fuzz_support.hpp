#pragma once
// Helpers shared by the fuzz targets: the input as text, a private scratch directory and a
// check that turns a broken promise into a crash libFuzzer reports.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace orvak::fuzz {

inline std::string_view asText(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// A directory of this process's own under $TMPDIR (or /tmp), made on first use and removed with
// everything in it when the process exits.
inline const std::string& scratchDir() {
  static char path[4096];  // plain storage: still there when the exit handler runs
  static const std::string dir = [] {
    const char* base = std::getenv("TMPDIR");
    std::snprintf(path, sizeof path, "%s/orvak-fuzz-XXXXXX", base != nullptr && *base != '\0' ? base : "/tmp");
    if (mkdtemp(path) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    });
    return std::string(path);
  }();
  return dir;
}

}  // namespace orvak::fuzz

// Aborts with the failed condition, so the input is saved as a crash.
#define FUZZ_CHECK(cond)                                                                     \
  do {                                                                                       \
    if (!(cond)) {                                                                           \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);          \
      std::abort();                                                                          \
    }                                                                                        \
  } while (false)
