#pragma once
// The ordered walk of a directory tree that the upload scan and the dry-run preview share:
// depth first, pre-order, the root itself first, the entries of each directory in ascending
// byte-wise order of their names ("B.txt" before "a.txt"). Symbolic links are not followed: a
// link is an entry that is not a directory.

#include <cstddef>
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
  // For a regular file when the walk was asked to check readability: whether it may be opened
  // for reading, failing as checkReadable does ("open /x/y: permission denied"). Ok otherwise.
  Status readable;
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

struct WalkOptions {
  // Each regular file is also asked whether it may be opened for reading
  // (WalkEntry::readable), as it is examined.
  bool checkReadability = false;
  // Threads that examine the entries of a large directory beside the walking thread, started
  // when the first such directory is read and ended with the walk; 0 examines every entry on
  // the walking thread. The entries, their order and the errors reported are the same either
  // way: only the examining is spread, the walk and its callbacks stay on the calling thread.
  size_t examiners = 0;
};

// The examiners a scan of many files uses: the spare cores, at least one, at most three.
size_t defaultExaminers();

Status walkDirectory(const std::string& root, const WalkFunc& fn, const EnterFunc& enter = nullptr,
                     const WalkOptions& options = {});

// One entry of a directory: its name, and its own status (lstat) or why it could not be examined
// (such as "lstat /x/y: no such file or directory").
struct DirEntry {
  std::string name;
  Result<FileStatus> status;
  Status readable;  // when asked, for a regular file: whether it may be opened for reading
};

// Runs `examine(i)` once for every i below `count`, in any order and possibly on several threads
// at once, and returns when every call has returned.
using SpreadFunc =
    std::function<void(size_t count, const std::function<void(size_t index)>& examine)>;

// The entries of a directory, without "." and "..", in the order the system gives. On POSIX each
// entry is examined relative to the open directory, so a walk of many files costs one system call
// per file rather than a lookup of its whole path. With `checkReadability`, a regular file that
// the effective user owns and may read by its permission bits is readable without asking; any
// other costs a second call. The names are read first, then examined through `spread` (one
// after the other on this thread when null).
Result<std::vector<DirEntry>> readDirEntries(const std::string& dir, bool checkReadability = false,
                                             const SpreadFunc& spread = nullptr);

}  // namespace orvak::util
