#include "util/directory_walk.hpp"

#include <algorithm>

#include "util/path.hpp"

namespace orvak::util {
namespace {

Status walk(const std::string& path, const FileStatus& status, const WalkFunc& fn,
            const EnterFunc& enter) {
  if (!status.isDir()) return fn(WalkEntry{path, status}, std::nullopt);

  // All entries are read before the directory is reported, so an unreadable directory is
  // reported once, with its error.
  auto entries = readDirEntries(path);
  if (!entries) return fn(WalkEntry{path, {}}, entries.error());
  if (auto s = fn(WalkEntry{path, status}, std::nullopt); !s) return s;

  // std::string compares as unsigned bytes.
  std::sort(entries->begin(), entries->end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  for (const DirEntry& entry : *entries) {
    std::string child = joinPath(path, entry.name);
    const auto& childStatus = entry.status;
    if (childStatus && childStatus->isDir() && enter && !enter(WalkEntry{child, *childStatus}))
      continue;
    Status s = childStatus ? walk(child, *childStatus, fn, enter)
                           : fn(WalkEntry{child, {}}, childStatus.error());
    if (!s) return s;
  }
  return {};
}

}  // namespace

Status walkDirectory(const std::string& root, const WalkFunc& fn, const EnterFunc& enter) {
  auto status = lstatPath(root);
  if (!status) return fn(WalkEntry{root, {}}, status.error());
  return walk(root, *status, fn, enter);
}

}  // namespace orvak::util
