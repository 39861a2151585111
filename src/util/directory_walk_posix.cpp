#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "util/directory_walk.hpp"
#include "util/path.hpp"
#include "util/system_error.hpp"

namespace orvak::util {
namespace {

// Examines the entry `name` of the open directory `fd` (its path is `dir`), without following
// a link. `user` is the effective user ID when readability is checked.
void examine(int fd, const std::string& dir, bool checkReadability, uid_t user, DirEntry& entry) {
  struct stat st {};
  if (::fstatat(fd, entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    entry.status = fail(systemError("lstat", joinPath(dir, entry.name), errno));
    return;
  }
  entry.status = toFileStatus(st);
  if (!checkReadability || !S_ISREG(st.st_mode)) return;
  // A file of the effective user that its owner may read: the permission bits decide for its
  // owner (an access list's owner entry is those bits), so there is nothing to ask. Any other
  // file is asked with the effective IDs, as open() uses; the same failure as checkReadable.
  if (st.st_uid == user && (st.st_mode & S_IRUSR) != 0) return;
  if (::faccessat(fd, entry.name.c_str(), R_OK, AT_EACCESS) != 0)
    entry.readable = fail(systemError("open", joinPath(dir, entry.name), errno));
}

}  // namespace

Result<std::vector<DirEntry>> readDirEntries(const std::string& dir, bool checkReadability,
                                             const SpreadFunc& spread) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return fail(systemError("open", dir, errno));
  std::vector<DirEntry> entries;
  while (true) {
    errno = 0;
    const struct dirent* e = ::readdir(d);
    if (e == nullptr) break;
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    entries.push_back(DirEntry{std::string(name), FileStatus{}, {}});
  }
  if (int err = errno; err != 0) {
    ::closedir(d);
    return fail(systemError("readdirent", dir, err));
  }
  int fd = ::dirfd(d);
  uid_t user = checkReadability ? ::geteuid() : 0;  // asked once a directory: it may change
  auto one = [&](size_t i) { examine(fd, dir, checkReadability, user, entries[i]); };
  if (spread) {
    spread(entries.size(), one);
  } else {
    for (size_t i = 0; i < entries.size(); ++i) one(i);
  }
  ::closedir(d);
  return entries;
}

}  // namespace orvak::util
