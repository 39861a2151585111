#pragma once
// The ordered walk of a directory tree that the upload scan and the dry-run preview share:
// depth first, pre-order, the root itself first, the entries of each directory in ascending
// byte-wise order of their names ("B.txt" before "a.txt"). Symbolic links are not followed: a
// link is an entry that is not a directory.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "util/error.hpp"
#include "util/fs.hpp"

namespace orvak::util {

struct WalkEntry {
  std::string path;   // the root joined with the names down to this entry
  FileStatus status;  // the entry itself (lstat); default-constructed when `error` is set
};

// Called once for each entry. Returning an error stops the walk, and walkDirectory returns that
// error. When an entry cannot be examined or a directory cannot be read, the callback gets that
// error (such as "lstat /x/y: no such file or directory" or "open /x/d: permission denied")
// and may return it to stop, or return ok to skip the entry (a directory is then not entered)
// and go on.
using WalkFunc = std::function<Status(const WalkEntry& entry, const std::optional<Error>& error)>;

// Asked for each directory below the root before it is read; false leaves the directory out
// whole: it is neither read nor reported, and nothing below it is visited.
using EnterFunc = std::function<bool(const WalkEntry& directory)>;

Status walkDirectory(const std::string& root, const WalkFunc& fn, const EnterFunc& enter = nullptr);

// One entry of a directory: its name, and its own status (lstat) or why it could not be examined
// (such as "lstat /x/y: no such file or directory").
struct DirEntry {
  std::string name;
  Result<FileStatus> status;
};

// The entries of a directory, without "." and "..", in the order the system gives. On POSIX each
// entry is examined relative to the open directory, so a walk of many files costs one system call
// per file rather than a lookup of its whole path.
Result<std::vector<DirEntry>> readDirEntries(const std::string& dir);

}  // namespace orvak::util
