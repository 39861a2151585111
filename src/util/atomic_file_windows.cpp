// Atomic whole-file writes on Windows: a temporary file beside the target, then
// MoveFileExW(MOVEFILE_REPLACE_EXISTING), which replaces the target in one step.

#include <algorithm>
#include <atomic>
#include <string>

#include <windows.h>

#include "util/atomic_file.hpp"
#include "util/win32.hpp"

namespace orvak::util {

// Windows keeps no POSIX permissions: files in the user profile are the user's alone already.
// A mode without the owner's write bit makes the file read-only.
Status writeFileAtomic(const std::string& path, std::string_view content, mode_t mode,
                       bool keepExistingMode, bool durable) {
  std::wstring target = toWide(path);
  DWORD attributes = (mode & 0200) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
  if (keepExistingMode) {
    DWORD existing = GetFileAttributesW(target.c_str());
    if (existing != INVALID_FILE_ATTRIBUTES)
      attributes =
          (existing & FILE_ATTRIBUTE_READONLY) ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
  }

  static std::atomic<unsigned> counter{0};
  HANDLE h = INVALID_HANDLE_VALUE;
  std::wstring tmp;
  for (int attempt = 0; attempt < 100 && h == INVALID_HANDLE_VALUE; ++attempt) {
    tmp = target +
          toWide(".tmp-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++));
    // Written as a normal file; the attributes are set once the content is in place.
    h = CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                    nullptr);
    if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (h == INVALID_HANDLE_VALUE) return fail(win32Error("open", path, GetLastError()));

  auto cleanup = [&](DWORD err, const char* op) {
    CloseHandle(h);
    DeleteFileW(tmp.c_str());
    return fail(win32Error(op, path, err));
  };
  for (std::string_view rest = content; !rest.empty();) {
    DWORD n = 0;
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(rest.size(), 1u << 30));
    if (!WriteFile(h, rest.data(), chunk, &n, nullptr)) return cleanup(GetLastError(), "write");
    rest.remove_prefix(n);
  }
  if (durable && !FlushFileBuffers(h)) return cleanup(GetLastError(), "sync");
  if (!CloseHandle(h)) {
    DWORD err = GetLastError();
    DeleteFileW(tmp.c_str());
    return fail(win32Error("close", path, err));
  }
  // A read-only target can't be replaced; its attribute comes back with the new file.
  DWORD old = GetFileAttributesW(target.c_str());
  if (old != INVALID_FILE_ATTRIBUTES && (old & FILE_ATTRIBUTE_READONLY)) {
    SetFileAttributesW(target.c_str(), old & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  }
  DWORD flags = MOVEFILE_REPLACE_EXISTING | (durable ? MOVEFILE_WRITE_THROUGH : 0);
  if (!MoveFileExW(tmp.c_str(), target.c_str(), flags)) {
    DWORD err = GetLastError();
    DeleteFileW(tmp.c_str());
    return fail(win32Error("rename", path, err));
  }
  if (attributes != FILE_ATTRIBUTE_NORMAL) SetFileAttributesW(target.c_str(), attributes);
  return {};
}

}  // namespace orvak::util
