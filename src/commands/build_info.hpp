#pragma once
// What `orvak version` tells of the build that made this executable. The commit and the date
// are written at build time (cmake/build_info.cmake); the compiler is the one compiling this.

#include <string>

namespace orvak::commands {

// "2649db6abcde", with " (modified)" when tracked files differed from it; empty when the
// source tree was no git checkout.
extern const char* const kBuildCommit;
// "2026-12-19", in UTC.
extern const char* const kBuildDate;

// "GCC 12.2.0", "Clang 16.0.6", with the target when it is not the machine's own ("GCC 12
// (MinGW-w64)").
std::string compilerText();

}  // namespace orvak::commands
