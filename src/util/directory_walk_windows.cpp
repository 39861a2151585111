/*
 * Lists a directory in two passes: all names are gathered and the find handle closed, then each
 * name is examined by its full path, through `spread` when one is given. Each examination writes
 * only the slot of its own index, so calls may run on several threads without a lock. A failed
 * listing fails the whole call, while a failed examination stays in its entry.
 */
#include <windows.h>

#include "util/directory_walk.hpp"
#include "util/fs.hpp"
#include "util/path.hpp"
#include "util/win32.hpp"

namespace orvak::util {
namespace {

Result<std::vector<std::string>> readDirNames(const std::string& dir) {
  std::wstring pattern = toWide(dir);
  // A second separator is avoided: "C:\dir" becomes "C:\dir\*", while "C:\" becomes "C:\*".
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                 nullptr, FIND_FIRST_EX_LARGE_FETCH);
  std::vector<std::string> names;
  if (find == INVALID_HANDLE_VALUE) {
    DWORD err = GetLastError();
    // An empty folder (a drive's root has no "." and ".." entries).
    if (err == ERROR_FILE_NOT_FOUND) return names;
    // A file where a folder was expected.
    if (err == ERROR_INVALID_NAME) err = ERROR_DIRECTORY;
    return fail(win32Error("open", dir, err));
  }
  do {
    std::wstring_view name = data.cFileName;
    if (name != L"." && name != L"..") names.push_back(fromWide(name));
  } while (FindNextFileW(find, &data));
  // Read before FindClose, which may change it; any other code means the listing broke off, and
  // the partial names are dropped.
  DWORD err = GetLastError();
  FindClose(find);
  if (err != ERROR_NO_MORE_FILES) return fail(win32Error("readdirent", dir, err));
  return names;
}

}  // namespace

Result<std::vector<DirEntry>> readDirEntries(const std::string& dir, bool checkReadability,
                                             const SpreadFunc& spread) {
  auto names = readDirNames(dir);
  if (!names) return fail(names.error());
  std::vector<DirEntry> entries;
  entries.reserve(names->size());
  // Every slot exists before the examining starts, so no reallocation can invalidate the
  // references `one` takes.
  for (std::string& name : *names) entries.push_back(DirEntry{std::move(name), FileStatus{}, {}});
  auto one = [&](size_t i) {
    DirEntry& entry = entries[i];
    std::string path = joinPath(dir, entry.name);
    entry.status = lstatPath(path);
    if (checkReadability && entry.status && entry.status->kind == FileKind::Regular)
      entry.readable = checkReadable(path);
  };
  if (spread) {
    spread(entries.size(), one);
  } else {
    for (size_t i = 0; i < entries.size(); ++i) one(i);
  }
  return entries;
}

}  // namespace orvak::util
