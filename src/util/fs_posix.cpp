/*
 * Asks the system about paths, reads and creates files and makes directories, handing a failed
 * system call on as an error built from the operation, the path and errno. Nothing is kept between
 * calls: a descriptor is opened and closed within one call, and readToEnd closes the one it is
 * given. Both whole-file readers end in readToEnd and differ in the limit they pass and in what
 * they check first. Where cleanup follows a failure, errno is copied beforehand, because close and
 * unlink may overwrite it.
 */
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <limits>
#include <string>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "util/fs.hpp"
#include "util/path.hpp"
#include "util/system_error.hpp"

namespace orvak::util {

FileStatus toFileStatus(const struct stat& st) {
  FileStatus s;
  s.size = static_cast<int64_t>(st.st_size);
  // Seconds and the nanosecond remainder are joined in 64 bits: 2 s and 5 ns give 2000000005. The
  // cast comes before the multiplication so that a narrower time_t can't overflow. Sockets, pipes
  // and devices match no branch below and keep the default kind, Other.
  s.modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  if (S_ISREG(st.st_mode)) {
    s.kind = FileKind::Regular;
  } else if (S_ISDIR(st.st_mode)) {
    s.kind = FileKind::Directory;
  } else if (S_ISLNK(st.st_mode)) {
    s.kind = FileKind::Symlink;
  }
  return s;
}

Result<FileStatus> statPath(const std::string& path) {
  struct stat st {};
  // stat follows links, so the kind is never Symlink here; a link whose target is missing fails
  // with ENOENT.
  if (::stat(path.c_str(), &st) != 0) return fail(systemError("stat", path, errno));
  return toFileStatus(st);
}

Result<FileStatus> lstatPath(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return fail(systemError("lstat", path, errno));
  return toFileStatus(st);
}

Result<std::string> followSymlinks(const std::string& path) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {  // as many as the system itself follows
    struct stat st {};
    // A failed lstat ends the walk without an error: the last link's target may not exist yet, and
    // its name is still the answer.
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    // Some links, such as those under /proc, report size 0, hence the 4096 fallback. readlink
    // writes no terminating null, so the string is cut to the returned count afterwards.
    std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
    ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
    if (n < 0) return fail(systemError("readlink", current, errno));
    target.resize(static_cast<size_t>(n));
    // A relative target counts from the folder that holds the link, not from the working
    // directory: /a/link naming "b/c" leads to /a/b/c.
    current = isAbsolutePath(target) ? target : joinPath(dirName(current), target);
  }
  return fail(systemError("readlink", path, ELOOP));
}

Result<std::string> realPath(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr)
    return fail(systemError("realpath", path, errno));
  return std::string(resolved);
}

Status checkPathLength(const std::string& path) {
  // PATH_MAX includes the terminating null, so a path of PATH_MAX - 1 bytes is the longest that
  // passes.
  if (path.size() >= PATH_MAX) return fail(systemError("open", path, ENAMETOOLONG));
  return {};
}

Status checkReadable(const std::string& path) {
  // Effective IDs, as open() uses.
  if (::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) != 0)
    return fail(systemError("open", path, errno));
  return {};
}

bool isNotExist(const Error& e) {
  int err = errnoOf(e);
  // ENOTDIR counts too: when /a/f is a regular file, nothing can exist at /a/f/x.
  return err == ENOENT || err == ENOTDIR;
}

Status makeDirs(const std::string& path, unsigned mode) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return fail(systemError("mkdir", path, ENOTDIR));
  }
  std::string parent = dirName(path);
  // The recursion climbs until a parent exists or dirName has nowhere further to go; "." and "/"
  // are taken as present. Parents are therefore made from the top down, each with the same mode,
  // less the umask.
  if (parent != path && parent != "." && parent != "/") {
    if (auto s = makeDirs(parent, mode); !s) return s;
  }
  // Another process may create the directory between the stat above and this call, so EEXIST is no
  // failure.
  if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) {
    return fail(systemError("mkdir", path, errno));
  }
  return {};
}

Result<std::string> currentDir() {
  char buf[PATH_MAX];
  if (::getcwd(buf, sizeof buf) == nullptr) return fail(systemError("getwd", ".", errno));
  return std::string(buf);
}

Result<std::string> absolutePath(const std::string& path) {
  if (isAbsolutePath(path)) return cleanPath(path);
  auto cwd = currentDir();
  if (!cwd) return fail(cwd.error());
  return joinPath(*cwd, path);
}

namespace {

Error tooLarge(const std::string& path, int64_t maxBytes) {
  return Error(fmt::format("{} is larger than {} bytes", path, maxBytes));
}

// Reads the open file `fd` to its end into `out` and closes it. More than `maxBytes` fails with
// "<path> is larger than <maxBytes> bytes".
Status readToEnd(int fd, const std::string& path, int64_t maxBytes, std::string& out) {
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      // A signal that arrives before any data is no failure; the read is simply repeated.
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return fail(systemError("read", path, err));
    }
    if (n == 0) break;
    // Checked before appending, so `out` never holds more than `maxBytes`. With a limit of 10, 8
    // bytes held and 3 more read give 11 and fail; exactly 10 pass.
    if (static_cast<int64_t>(out.size()) + n > maxBytes) {
      ::close(fd);
      return fail(tooLarge(path, maxBytes));
    }
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return {};
}

}  // namespace

Result<std::string> readFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(systemError("open", path, errno));
  std::string content;
  // The largest int64_t as limit makes the size check in readToEnd have no effect here.
  if (auto s = readToEnd(fd, path, std::numeric_limits<int64_t>::max(), content); !s)
    return fail(s.error());
  return content;
}

namespace {

// "mallory (uid 1001)", or "uid 1001" for a number without a name.
std::string ownerName(uid_t uid) {
  struct passwd pw {};
  struct passwd* found = nullptr;
  char buf[4096];
  // A lookup that fails, or an entry too long for the buffer, falls back to the bare number, so
  // naming an owner can't fail the caller.
  if (::getpwuid_r(uid, &pw, buf, sizeof buf, &found) == 0 && found != nullptr)
    return fmt::format("{} (uid {})", found->pw_name, uid);
  return fmt::format("uid {}", uid);
}

}  // namespace

Result<ConfigFileText> readConfigFile(const std::string& path, int64_t maxBytes) {
  // O_NONBLOCK lets the open of a named pipe return without waiting for a writer, and O_NOCTTY
  // keeps a terminal from becoming the controlling one. The kind is checked on the open descriptor
  // rather than the path, so the object examined is the one that is read.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return fail(systemError("open", path, errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return fail(systemError("stat", path, err));
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return fail(systemError("read", path, EISDIR));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(Error(path + " is not a regular file"));
  }
  ConfigFileText file;
  // Ownership is only reported; a file of another user is still read, and the caller decides what
  // to do with it.
  file.ownedByUserOrAdmin = st.st_uid == ::geteuid() || st.st_uid == 0;
  file.owner = ownerName(st.st_uid);
  if (st.st_size > maxBytes) {
    ::close(fd);
    return fail(tooLarge(path, maxBytes));
  }
  // The size is checked again while reading: the file may grow after the fstat.
  if (auto s = readToEnd(fd, path, maxBytes, file.content); !s) return fail(s.error());
  return file;
}

Status checkWritableDir(const std::string& path) {
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
    return fail(systemError("access", path, errno));
  return {};
}

Status makePrivateDir(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
    return fail(systemError("mkdir", path, errno));
  struct stat st {};
  // Runs whether mkdir made the directory or found something there. lstat doesn't follow a link,
  // so a link to a directory fails the next check.
  if (::lstat(path.c_str(), &st) != 0) return fail(systemError("lstat", path, errno));
  if (!S_ISDIR(st.st_mode)) return fail(Error(path + " is not a directory"));
  if (st.st_uid != ::geteuid())
    return fail(Error(fmt::format("{} is owned by {}, not by you", path, ownerName(st.st_uid))));
  // Any permission bit for group or others refuses the directory: 0755 & 077 is 055, while 0700 &
  // 077 is 0.
  if ((st.st_mode & 077) != 0) {
    return fail(
        Error(fmt::format("{} is open to other users (mode {:04o})", path, st.st_mode & 07777)));
  }
  return checkWritableDir(path);
}

std::string userNumber() {
  return std::to_string(::geteuid());
}

std::string systemTempDir() {
  const char* dir = std::getenv("TMPDIR");
  // An unset, empty or relative TMPDIR is passed over, so the result doesn't depend on the working
  // directory.
  if (dir != nullptr && *dir == '/') return dir;
  return "/tmp";
}

Status createFileExclusive(const std::string& path, const std::string& content, unsigned mode) {
  // O_EXCL makes the existence check and the creation one step. The unlink calls below are reached
  // only after it succeeded, so a file that was already there is never removed by them.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) return fail(systemError("open", path, errno));
  size_t done = 0;
  while (done < content.size()) {
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      ::unlink(path.c_str());
      return fail(systemError("write", path, err));
    }
    // write may take fewer bytes than asked; the loop goes on from where it stopped.
    done += static_cast<size_t>(n);
  }
  // Some file systems report a failed write only at close, so its result decides whether the file
  // counts as written.
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(path.c_str());
    return fail(systemError("close", path, err));
  }
  return {};
}

}  // namespace orvak::util
