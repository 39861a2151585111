// The file system on Windows: UTF-8 paths become UTF-16 for the W functions, and failures read
// as on POSIX systems ("stat C:\x: no such file or directory").

#include <algorithm>
#include <cerrno>
#include <string>

#include <windows.h>

#include "util/fs.hpp"
#include "util/input_file.hpp"
#include "util/path.hpp"
#include "util/system_error.hpp"
#include "util/win32.hpp"

namespace orvak::util {
namespace {

// A FILETIME (100 ns units since 1601) as nanoseconds since 1970.
int64_t unixNanoseconds(const FILETIME& t) {
  const int64_t ticks =
      static_cast<int64_t>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
  return (ticks - 116'444'736'000'000'000) * 100;
}

FileStatus fromAttributes(DWORD attributes, int64_t size, const FILETIME& modified) {
  FileStatus s;
  s.modifiedNs = unixNanoseconds(modified);
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    s.kind = FileKind::Directory;
  } else if (attributes & FILE_ATTRIBUTE_DEVICE) {
    s.kind = FileKind::Other;
  } else {
    s.kind = FileKind::Regular;
    s.size = size;
  }
  return s;
}

// True when the reparse point at `path` is a symbolic link or a junction (other reparse
// points, such as cloud placeholders, are plain files and folders).
bool isLink(const std::wstring& path) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(path.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return false;
  FindClose(find);
  return (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
         (data.dwReserved0 == IO_REPARSE_TAG_SYMLINK ||
          data.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT);
}

}  // namespace

Result<FileStatus> statPath(const std::string& path) {
  std::wstring wide = toWide(path);
  // Opening the object follows links to their target.
  HANDLE h = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD err = GetLastError();
    // Objects that can't be opened this way (such as a busy system file) still have attributes.
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND &&
        GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) {
      return fromAttributes(data.dwFileAttributes,
                            fileSizeOf(data.nFileSizeHigh, data.nFileSizeLow),
                            data.ftLastWriteTime);
    }
    return fail(win32Error("stat", path, err));
  }
  BY_HANDLE_FILE_INFORMATION info;
  bool ok = GetFileInformationByHandle(h, &info);
  DWORD type = GetFileType(h);
  DWORD err = GetLastError();
  CloseHandle(h);
  if (!ok) return fail(win32Error("stat", path, err));
  FileStatus s =
      fromAttributes(info.dwFileAttributes, fileSizeOf(info.nFileSizeHigh, info.nFileSizeLow),
                     info.ftLastWriteTime);
  if (type != FILE_TYPE_DISK) s = FileStatus{};
  return s;
}

Result<std::string> followSymlinks(const std::string& path) {
  return path;
}

Result<std::string> realPath(const std::string& path) {
  return absolutePath(path);
}

Status checkPathLength(const std::string&) {
  return {};
}

Result<FileStatus> lstatPath(const std::string& path) {
  std::wstring wide = toWide(path);
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) {
    return fail(win32Error("lstat", path, GetLastError()));
  }
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && isLink(wide)) {
    return FileStatus{FileKind::Symlink, 0};
  }
  return fromAttributes(data.dwFileAttributes, fileSizeOf(data.nFileSizeHigh, data.nFileSizeLow),
                        data.ftLastWriteTime);
}

Status checkReadable(const std::string& path) {
  // Windows has no cheaper question than opening the file.
  auto file = InputFile::open(path);
  if (!file) return fail(file.error());
  return {};
}

bool isNotExist(const Error& e) {
  int err = errnoOf(e);
  return err == ENOENT || err == ENOTDIR;
}

Status makeDirs(const std::string& path, unsigned mode) {
  DWORD attributes = GetFileAttributesW(toWide(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return {};
    return fail(systemError("mkdir", path, ENOTDIR));
  }
  std::string parent = dirName(path);
  if (parent != path && parent != "." && !(parent.size() == 1 && isPathSeparator(parent[0])) &&
      !(parent.size() == 3 && parent[1] == ':')) {
    if (auto s = makeDirs(parent, mode); !s) return s;
  }
  // Folders take the permissions of their parent; `mode` has no Windows counterpart.
  if (!CreateDirectoryW(toWide(path).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    return fail(win32Error("mkdir", path, GetLastError()));
  }
  return {};
}

Result<std::string> currentDir() {
  DWORD n = GetCurrentDirectoryW(0, nullptr);
  std::wstring buf(n, L'\0');
  n = GetCurrentDirectoryW(n, buf.data());
  if (n == 0) return fail(win32Error("getwd", ".", GetLastError()));
  buf.resize(n);
  return fromWide(buf);
}

Result<std::string> absolutePath(const std::string& path) {
  if (isAbsolutePath(path)) return cleanPath(path);
  // The system resolves "\x" (the current drive's root) and "D:x" (D:'s working directory).
  std::wstring wide = toWide(path.empty() ? "." : path);
  DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0) return fail(win32Error("abs", path, GetLastError()));
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
  if (n == 0) return fail(win32Error("abs", path, GetLastError()));
  full.resize(n);
  return cleanPath(fromWide(full));
}

Result<std::string> readFile(const std::string& path) {
  std::wstring wide = toWide(path);
  HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD err = GetLastError();
    DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      return fail(systemError("read", path, EISDIR));
    }
    return fail(win32Error("open", path, err));
  }
  std::string content;
  char buf[65536];
  while (true) {
    DWORD n = 0;
    if (!ReadFile(h, buf, sizeof buf, &n, nullptr)) {
      DWORD err = GetLastError();
      CloseHandle(h);
      return fail(win32Error("read", path, err));
    }
    if (n == 0) break;
    content.append(buf, n);
  }
  CloseHandle(h);
  return content;
}

Result<ConfigFileText> readConfigFile(const std::string& path, int64_t maxBytes) {
  auto file = InputFile::open(path);  // refuses what is not a regular file
  if (!file) {
    if (file.error().message().ends_with(": not a regular file"))
      return fail(Error(path + " is not a regular file"));
    return fail(file.error());
  }
  auto tooLarge = [&] {
    return Error(path + " is larger than " + std::to_string(maxBytes) + " bytes");
  };
  if (file->size() > maxBytes) return fail(tooLarge());
  ConfigFileText text;
  char buf[65536];
  while (true) {
    auto n = file->read(buf, sizeof buf);
    if (!n) return fail(n.error());
    if (*n == 0) break;
    if (static_cast<int64_t>(text.content.size() + *n) > maxBytes) return fail(tooLarge());
    text.content.append(buf, *n);
  }
  return text;
}

Status checkWritableDir(const std::string&) {
  // Windows decides by access lists that only an attempt shows; the attempt itself reports.
  return {};
}

Status makePrivateDir(const std::string& path) {
  // A folder under the user's own temporary folder is the user's already.
  return makeDirs(path, 0700);
}

std::string userNumber() {
  return "";
}

std::string systemTempDir() {
  wchar_t buf[MAX_PATH + 2];
  DWORD n = GetTempPathW(MAX_PATH + 2, buf);
  if (n == 0 || n > MAX_PATH + 1) return ".";
  std::string dir = fromWide(std::wstring(buf, n));
  while (dir.size() > 3 && isPathSeparator(dir.back())) dir.pop_back();
  return dir;
}

Status createFileExclusive(const std::string& path, const std::string& content, unsigned mode) {
  std::wstring wide = toWide(path);
  // Without the owner's write bit the file is made read-only, the one permission Windows keeps.
  DWORD attributes = (mode & 0200) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
  HANDLE h = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                         attributes, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fail(win32Error("open", path, GetLastError()));
  size_t done = 0;
  while (done < content.size()) {
    DWORD n = 0;
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(content.size() - done, 1u << 30));
    if (!WriteFile(h, content.data() + done, chunk, &n, nullptr)) {
      DWORD err = GetLastError();
      CloseHandle(h);
      DeleteFileW(wide.c_str());
      return fail(win32Error("write", path, err));
    }
    done += n;
  }
  if (!CloseHandle(h)) {
    DWORD err = GetLastError();
    DeleteFileW(wide.c_str());
    return fail(win32Error("close", path, err));
  }
  return {};
}

}  // namespace orvak::util
