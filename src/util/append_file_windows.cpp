/*
 * Implements AppendFile on a Windows file handle, stored as an integer, with kClosedHandle marking
 * an object that owns none. Text goes from append to WriteFile, and sync has the system flush it
 * to the disk. A move takes the handle over and marks the source closed, so it is not closed
 * twice.
 */
#include <windows.h>

#include "util/append_file.hpp"
#include "util/system_error.hpp"
#include "util/win32.hpp"

namespace orvak::util {
// The file's permissions are those of its folder (the state folder is the user's own); NTFS
// keeps the new entry in its own journal.
Result<AppendFile> AppendFile::open(const std::string& path, unsigned /*mode*/) {
  // FILE_APPEND_DATA without FILE_WRITE_DATA makes writes go to the end of the file. The sharing
  // flags let others read, write, rename or delete the file while it is open.
  HANDLE h = CreateFileW(toWide(path).c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fail(win32Error("open", path, GetLastError()));
  return AppendFile(reinterpret_cast<intptr_t>(h), path);
}

AppendFile::AppendFile(AppendFile&& other) noexcept
    : handle_(other.handle_), path_(std::move(other.path_)) {
  other.handle_ = kClosedHandle;
}

AppendFile& AppendFile::operator=(AppendFile&& other) noexcept {
  if (this != &other) {
    if (handle_ != kClosedHandle) CloseHandle(handleOf(handle_));
    handle_ = other.handle_;
    path_ = std::move(other.path_);
    other.handle_ = kClosedHandle;
  }
  return *this;
}

AppendFile::~AppendFile() {
  if (handle_ != kClosedHandle) CloseHandle(handleOf(handle_));
}

Status AppendFile::append(std::string_view text) {
  while (!text.empty()) {
    DWORD written = 0;
    // WriteFile takes a 32-bit count, so 2.5 GiB is offered as 1, 1 and 0.5 GiB.
    const DWORD chunk = text.size() > 1u << 30 ? 1u << 30 : static_cast<DWORD>(text.size());
    if (!WriteFile(handleOf(handle_), text.data(), chunk, &written, nullptr))
      return fail(win32Error("write", path_, GetLastError()));
    text.remove_prefix(written);
  }
  return {};
}

Status AppendFile::sync() {
  if (!FlushFileBuffers(handleOf(handle_))) return fail(win32Error("sync", path_, GetLastError()));
  return {};
}

}  // namespace orvak::util
