#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "util/input_file.hpp"
#include "util/system_error.hpp"

namespace orvak::util {
namespace {

constexpr off_t kSequentialAdviceSize = 1 << 20;

}  // namespace

Result<InputFile> InputFile::open(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail(systemError("open", path, errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return fail(systemError("stat", path, err));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(Error(S_ISDIR(st.st_mode) ? "read " + path + ": is a directory"
                                          : "open " + path + ": not a regular file"));
  }
  // O_NONBLOCK only keeps the open from hanging on a FIFO; a regular file's reads ignore it, so
  // it stays set (clearing it would cost every file two more system calls). Small files fit in
  // the kernel's first read-ahead window; only larger ones are worth the advice.
#ifdef POSIX_FADV_SEQUENTIAL
  if (st.st_size >= kSequentialAdviceSize) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
  return InputFile(fd, path, static_cast<int64_t>(st.st_size));
}

InputFile::InputFile(InputFile&& other) noexcept
    : handle_(other.handle_), path_(std::move(other.path_)), size_(other.size_) {
  other.handle_ = -1;
}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = other.handle_;
    path_ = std::move(other.path_);
    size_ = other.size_;
    other.handle_ = -1;
  }
  return *this;
}

InputFile::~InputFile() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

Result<size_t> InputFile::read(char* buffer, size_t max) {
  while (true) {
    ssize_t n = ::read(static_cast<int>(handle_), buffer, max);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return fail(systemError("read", path_, errno));
  }
}

Result<size_t> InputFile::readAt(char* buffer, size_t max, int64_t offset) {
  while (true) {
    ssize_t n = ::pread(static_cast<int>(handle_), buffer, max, static_cast<off_t>(offset));
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return fail(systemError("read", path_, errno));
  }
}

Result<int64_t> InputFile::currentSize() const {
  struct stat st {};
  if (::fstat(static_cast<int>(handle_), &st) != 0) return fail(systemError("stat", path_, errno));
  return static_cast<int64_t>(st.st_size);
}

}  // namespace orvak::util
