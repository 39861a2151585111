/*
 * Implements AppendFile on a POSIX descriptor, which the object owns from open until its
 * destructor or a move. O_APPEND makes the system place writes at the current end, so no position
 * is kept here. Text passes from append to the system and reaches the disk with sync.
 */
#include <cerrno>
#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

#include "util/append_file.hpp"
#include "util/system_error.hpp"

namespace orvak::util {
namespace {

// The folder's entry of a new file reaches the disk with the folder's own sync.
void syncFolderOf(const std::string& path) {
  std::string folder = std::filesystem::path(path).parent_path().string();
  if (folder.empty()) folder = ".";
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace

Result<AppendFile> AppendFile::open(const std::string& path, unsigned mode) {
  // Opening without O_CREAT first shows whether the file is new, as a new one needs its folder
  // synced. O_EXCL makes the second open fail if another process created the file in between.
  // O_NOFOLLOW refuses a symbolic link as the last part of the path.
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0 && errno == ENOENT) {
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                static_cast<mode_t>(mode));
    if (fd >= 0) syncFolderOf(path);
  }
  if (fd < 0) return fail(systemError("open", path, errno));
  return AppendFile(fd, path);
}

AppendFile::AppendFile(AppendFile&& other) noexcept
    : handle_(other.handle_), path_(std::move(other.path_)) {
  // Without this, both objects would close the same descriptor.
  other.handle_ = -1;
}

AppendFile& AppendFile::operator=(AppendFile&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = other.handle_;
    path_ = std::move(other.path_);
    other.handle_ = -1;
  }
  return *this;
}

AppendFile::~AppendFile() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

Status AppendFile::append(std::string_view text) {
  // One write may take just part of the text; the loop goes on with the rest.
  while (!text.empty()) {
    ssize_t n = ::write(static_cast<int>(handle_), text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(systemError("write", path_, errno));
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

Status AppendFile::sync() {
  if (::fdatasync(static_cast<int>(handle_)) != 0) return fail(systemError("sync", path_, errno));
  return {};
}

}  // namespace orvak::util
