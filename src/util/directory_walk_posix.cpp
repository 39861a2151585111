#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "util/directory_walk.hpp"
#include "util/path.hpp"
#include "util/system_error.hpp"

namespace orvak::util {

Result<std::vector<DirEntry>> readDirEntries(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return fail(systemError("open", dir, errno));
  std::vector<DirEntry> entries;
  while (true) {
    errno = 0;
    const struct dirent* e = ::readdir(d);
    if (e == nullptr) {
      int err = errno;
      ::closedir(d);
      if (err != 0) return fail(systemError("readdirent", dir, err));
      return entries;
    }
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    DirEntry& entry = entries.emplace_back(DirEntry{std::string(name), FileStatus{}});
    struct stat st {};
    if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      entry.status = toFileStatus(st);
    } else {
      entry.status = fail(systemError("lstat", joinPath(dir, entry.name), errno));
    }
  }
}

}  // namespace orvak::util
