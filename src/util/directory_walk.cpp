#include "util/directory_walk.hpp"

#include <algorithm>

#include "util/path.hpp"

namespace orvak::util {
namespace {

Status walk(const std::string& path, const FileStatus& status, const WalkFunc& fn,
            const EnterFunc& enter) {
  if (!status.isDir()) return fn(WalkEntry{path, status}, std::nullopt);

  // All names are read before the directory is reported, so an unreadable directory is
  // reported once, with its error.
  auto names = readDirNames(path);
  if (!names) return fn(WalkEntry{path, {}}, names.error());
  if (auto s = fn(WalkEntry{path, status}, std::nullopt); !s) return s;

  // std::string compares as unsigned bytes.
  std::sort(names->begin(), names->end());
  for (const auto& name : *names) {
    std::string child = joinPath(path, name);
    auto childStatus = lstatPath(child);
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
