/*
 * Replaces a file in one step on POSIX systems. The content goes to a temporary file, whose mode
 * is set before the first byte, then to the disk if asked, and rename puts it in place. A failure
 * up to and including the rename removes the temporary file and leaves the target as it was.
 */
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "util/atomic_file.hpp"
#include "util/system_error.hpp"

namespace orvak::util {

Status writeFileAtomic(const std::string& path, std::string_view content, mode_t mode,
                       bool keepExistingMode, bool durable) {
  struct stat st {};
  if (keepExistingMode && ::stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;

  // The temporary file lies beside the target because rename cannot cross file systems.
  std::string tmp = path + ".tmp-XXXXXX";
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) return fail(systemError("open", path, errno));
  // The error number comes in as an argument, since close and unlink may change errno.
  auto cleanup = [&](int err, const char* op) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return fail(systemError(op, path, err));
  };
  if (::fchmod(fd, mode) != 0) return cleanup(errno, "chmod");
  for (std::string_view rest = content; !rest.empty();) {
    ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return cleanup(errno, "write");
    }
    rest.remove_prefix(static_cast<size_t>(n));
  }
  if (durable && ::fsync(fd) != 0) return cleanup(errno, "sync");
  // From here on cleanup is not used, as it would close fd a second time.
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return fail(systemError("close", path, err));
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return fail(systemError("rename", path, err));
  }
  if (durable) {
    // The rename is the folder's change: it reaches the disk with the folder's sync.
    std::string folder = std::filesystem::path(path).parent_path().string();
    int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A failure to open or sync the folder is not reported: the new content is already in place.
    if (dir >= 0) {
      (void)::fsync(dir);
      ::close(dir);
    }
  }
  return {};
}

}  // namespace orvak::util
