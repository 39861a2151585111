#pragma once
// Helpers of the Windows backends (included by *_windows.cpp files only). Paths and texts are
// UTF-8 everywhere in the tool and UTF-16 at the Win32 edge, converted here.

#include <cstdint>
#include <string>
#include <string_view>

#include "util/error.hpp"

namespace orvak::util {

// UTF-8 to UTF-16 and back; invalid sequences become U+FFFD.
std::wstring toWide(std::string_view text);
std::string fromWide(std::wstring_view text);

// A file size as Win32 gives it, in two 32-bit halves.
inline int64_t fileSizeOf(uint32_t high, uint32_t low) {
  return static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
}

// A handle kept in an intptr_t (as the backends' classes keep theirs), and the value of none
// (INVALID_HANDLE_VALUE).
inline void* handleOf(intptr_t h) {
  return reinterpret_cast<void*>(h);
}
inline constexpr intptr_t kClosedHandle = -1;

// The errno value that stands for a Win32 error code (ERROR_FILE_NOT_FOUND -> ENOENT, ...), or
// 0 when none does.
int errnoFromWin32(uint32_t code);

// The system's text for a Win32 error code in the tool's sentence style ("the handle is
// invalid"), without the trailing period and line break.
std::string win32ErrorText(uint32_t code);

// A file-system error in the same form as on POSIX systems ("open C:\x: no such file or
// directory"), found with errnoOf() when the code maps to an errno value.
Error win32Error(const std::string& op, const std::string& path, uint32_t code);

}  // namespace orvak::util
