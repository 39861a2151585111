#pragma once
// The file system as the tool needs it. Failures read like "stat /path: no such file or
// directory".

#include <cstdint>
#include <string>

#include "util/error.hpp"

#ifndef _WIN32
struct stat;
#endif

namespace orvak::util {

enum class FileKind { Regular, Directory, Symlink, Other };

struct FileStatus {
  FileKind kind = FileKind::Other;
  int64_t size = 0;
  int64_t modifiedNs = 0;  // last modification, nanoseconds since 1970 (0: not known)
  bool isDir() const { return kind == FileKind::Directory; }
};

// Status of the object at `path`, following symbolic links.
Result<FileStatus> statPath(const std::string& path);
// Status of the object at `path` itself (a symbolic link is reported as such).
Result<FileStatus> lstatPath(const std::string& path);
#ifndef _WIN32
// The status a POSIX stat record describes.
FileStatus toFileStatus(const struct stat& st);
#endif

// The path that a symbolic link at `path` (or a chain of them) finally names, so that a file can
// be replaced there while the links stay; `path` itself when it is no link or nothing is there.
// The final target need not exist. Windows: `path` as it is.
Result<std::string> followSymlinks(const std::string& path);

// The path with every symbolic link in it resolved, absolute and clean (realpath): what the
// system opens for `path`. Fails when something on the way does not exist. Windows: the
// absolute path, links left as they are.
Result<std::string> realPath(const std::string& path);

// Fails as opening the path would when it is longer than the system can open at all
// ("open /x/y...: file name too long"), which a walk that opens each folder relative to the one
// above it can still list. Windows: never fails.
Status checkPathLength(const std::string& path);

// Whether the file at `path` may be opened for reading, without opening it; fails as opening it
// would ("open /x/y: permission denied").
Status checkReadable(const std::string& path);

// True when the error says that nothing exists at the path.
bool isNotExist(const Error& e);

// Creates the directory and any missing parents with the given permissions.
Status makeDirs(const std::string& path, unsigned mode);

Result<std::string> currentDir();

// The path made absolute against the working directory, and cleaned.
Result<std::string> absolutePath(const std::string& path);

// The whole content of a file.
Result<std::string> readFile(const std::string& path);

// A configuration file read whole, never blocking and never without limit: it is opened without
// waiting (a named pipe can't hang the caller) and read only when it is a regular file (after
// links) of at most `maxBytes`. Refusals read "<path> is not a regular file" and "<path> is
// larger than 1048576 bytes"; a file that can't be opened fails as opening it does.
struct ConfigFileText {
  std::string content;
  // Whether the file belongs to the user running the tool or to the administrator (root);
  // always true on Windows, whose files have no single owner to compare.
  bool ownedByUserOrAdmin = true;
  std::string owner;  // "mallory (uid 1001)"; empty on Windows
};
Result<ConfigFileText> readConfigFile(const std::string& path, int64_t maxBytes);

// Whether new files may be made in the directory; fails as making one would
// ("access /x: permission denied", "access /x: read-only file system").
Status checkWritableDir(const std::string& path);

// Makes a directory that only the user may use (mode 0700), or takes the one at the path when
// it is a directory (not a link) owned by the user that grants nothing to others; refuses
// anything else ("/tmp/x is owned by uid 1001, not by you", "/tmp/x is open to other users
// (mode 0755)", "/tmp/x is not a directory"). Windows: makes the directory.
Status makePrivateDir(const std::string& path);

// The user's number (uid), to name a folder of theirs; "" on Windows.
std::string userNumber();

// The system's folder for temporary files: $TMPDIR, else /tmp (Windows: GetTempPath).
std::string systemTempDir();

// Creates a new file with the given permissions and writes `content`; fails when something
// already exists at the path.
Status createFileExclusive(const std::string& path, const std::string& content, unsigned mode);

}  // namespace orvak::util
