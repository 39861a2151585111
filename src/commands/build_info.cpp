/*
 * Names the compiler and its version from the macros it predefines.
 */
#include "commands/build_info.hpp"

#include <fmt/format.h>

namespace orvak::commands {

// The order of the tests matters: Clang defines __GNUC__ too and would pass for GCC if that were
// tested first.
std::string compilerText() {
#if defined(__clang__)
  std::string text =
      fmt::format("Clang {}.{}.{}", __clang_major__, __clang_minor__, __clang_patchlevel__);
#elif defined(__GNUC__)
  std::string text = fmt::format("GCC {}.{}.{}", __GNUC__, __GNUC_MINOR__, __GNUC_PATCHLEVEL__);
#elif defined(_MSC_VER)
  std::string text = fmt::format("MSVC {}", _MSC_FULL_VER);
#else
  std::string text = "an unknown C++ compiler";
#endif
#if defined(__MINGW64__)
  text += " (MinGW-w64)";
#endif
  return text;
}

}  // namespace orvak::commands
