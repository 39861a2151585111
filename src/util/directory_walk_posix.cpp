#include <cerrno>

#include <dirent.h>

#include "util/directory_walk.hpp"
#include "util/system_error.hpp"

namespace orvak::util {

Result<std::vector<std::string>> readDirNames(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return fail(systemError("open", dir, errno));
  std::vector<std::string> names;
  while (true) {
    errno = 0;
    const struct dirent* e = ::readdir(d);
    if (e == nullptr) {
      int err = errno;
      ::closedir(d);
      if (err != 0) return fail(systemError("readdirent", dir, err));
      return names;
    }
    std::string_view name = e->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
}

}  // namespace orvak::util
