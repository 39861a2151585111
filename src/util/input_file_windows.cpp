/*
 * Implements the regular-file reader over Win32 handles. open() checks the handle before building
 * the object, which owns it from then on; a move leaves kClosedHandle in the source, so the handle
 * is closed once. read() advances the handle's file pointer, while readAt() saves and restores
 * that same pointer.
 */
#include <algorithm>
#include <cerrno>

#include <windows.h>

#include "util/input_file.hpp"
#include "util/system_error.hpp"
#include "util/win32.hpp"

namespace orvak::util {
Result<InputFile> InputFile::open(const std::string& path) {
  // Other programs may go on reading, writing, renaming or deleting the file meanwhile, as on
  // POSIX systems.
  HANDLE h = CreateFileW(
      toWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fail(win32Error("open", path, GetLastError()));
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    return fail(Error("open " + path + ": not a regular file"));
  }
  if (!GetFileInformationByHandle(h, &info)) {
    // Taken before CloseHandle, which may overwrite the last error.
    DWORD err = GetLastError();
    CloseHandle(h);
    return fail(win32Error("stat", path, err));
  }
  // FILE_FLAG_BACKUP_SEMANTICS lets CreateFileW open directories too, so they get as far as this
  // check and their own message.
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    CloseHandle(h);
    return fail(Error("read " + path + ": is a directory"));
  }
  return InputFile(reinterpret_cast<intptr_t>(h), path,
                   fileSizeOf(info.nFileSizeHigh, info.nFileSizeLow));
}

InputFile::InputFile(InputFile&& other) noexcept
    : handle_(other.handle_), path_(std::move(other.path_)), size_(other.size_) {
  other.handle_ = kClosedHandle;
}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  // Without this test a self-move would close the handle it is meant to keep.
  if (this != &other) {
    if (handle_ != kClosedHandle) CloseHandle(handleOf(handle_));
    handle_ = other.handle_;
    path_ = std::move(other.path_);
    size_ = other.size_;
    other.handle_ = kClosedHandle;
  }
  return *this;
}

InputFile::~InputFile() {
  if (handle_ != kClosedHandle) CloseHandle(handleOf(handle_));
}

Result<size_t> InputFile::read(char* buffer, size_t max) {
  DWORD n = 0;
  // ReadFile counts in a DWORD: a max of 4 GiB cast as it is would become 0 and look like the end
  // of the file. Larger requests get a short read of at most 1 GiB.
  DWORD want = static_cast<DWORD>(std::min<size_t>(max, 1u << 30));
  if (!ReadFile(handleOf(handle_), buffer, want, &n, nullptr)) {
    DWORD err = GetLastError();
    if (err == ERROR_HANDLE_EOF) return size_t{0};
    return fail(win32Error("read", path_, err));
  }
  return static_cast<size_t>(n);
}

Result<size_t> InputFile::readAt(char* buffer, size_t max, int64_t offset) {
  // A read at an offset moves the file pointer of a synchronous handle; it is put back, so
  // read() goes on where it was.
  LARGE_INTEGER zero{}, position{};
  SetFilePointerEx(handleOf(handle_), zero, &position, FILE_CURRENT);
  OVERLAPPED at{};
  // The offset goes in as two 32-bit halves: 5 GiB (0x140000000) gives Offset 0x40000000 and
  // OffsetHigh 1.
  at.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset) & 0xFFFFFFFFu);
  at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
  DWORD n = 0;
  DWORD want = static_cast<DWORD>(std::min<size_t>(max, 1u << 30));
  bool ok = ReadFile(handleOf(handle_), buffer, want, &n, &at);
  // Saved before the pointer is put back, since that call may replace the last error.
  DWORD err = ok ? 0 : GetLastError();
  SetFilePointerEx(handleOf(handle_), position, nullptr, FILE_BEGIN);
  if (!ok) {
    // Given an OVERLAPPED, a read that starts at or past the end fails with this code; callers see
    // 0, as from read().
    if (err == ERROR_HANDLE_EOF) return size_t{0};
    return fail(win32Error("read", path_, err));
  }
  return static_cast<size_t>(n);
}

Result<int64_t> InputFile::currentSize() const {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(handleOf(handle_), &size))
    return fail(win32Error("stat", path_, GetLastError()));
  return static_cast<int64_t>(size.QuadPart);
}

}  // namespace orvak::util
