#pragma once
// The scan of a build directory into the files an upload sends: the ordered walk below the
// directory, hidden and system files left out, each file named below the directory's parent
// ("MyGame/Data/level1.pak") and sized by what reading it gives (a link by its target). The
// upload and the dry run share it, so the preview lists what the upload would send and fails
// where the upload would fail. Exclude patterns leave files out before anything of them is read,
// and folders they take whole are not walked.

#include <cstdint>
#include <string>
#include <vector>

#include "upload/observer.hpp"
#include "upload/upload_file.hpp"
#include "util/error.hpp"
#include "util/glob.hpp"

namespace orvak::upload {

struct ScanOptions {
  // Reads every file for its CRC-64/NVME (the upload; an empty file has nothing to read);
  // without, each file is only asked whether it can be read, which fails where reading it would
  // fail, and sized (the dry run).
  bool checksums = true;
  // Hears the scan's narration (the root, every skipped file, every checksum); none when null.
  upload::UploadObserver* observer = nullptr;
  // Files whose path below the directory ("Logs/crash.log") matches are left out, never opened;
  // a folder of which every path below matches ("Logs/**") is not read at all.
  util::GlobSet exclude;
};

// A file or a whole folder that the exclude patterns left out.
struct ExcludedEntry {
  std::string relativePath;  // named as the files are ("MyGame/Logs")
  bool folder = false;       // a folder, not walked
  int64_t size = 0;          // a file's size as the walk saw it (a link's own); 0 for a folder
  size_t pattern = 0;        // the index of the pattern that matched, in ScanOptions::exclude
};

struct DirectoryScan {
  std::string rootName;  // the last element of the absolute directory
  std::vector<UploadFile> files;
  int64_t totalSize = 0;
  std::vector<ExcludedEntry> excluded;         // in walk order
  std::vector<std::string> unmatchedPatterns;  // patterns that left nothing out, in their order
};

// The path below the build folder that exclude patterns are matched against: the relative path
// without the root folder's name ("MyGame/Logs/a.txt" gives "Logs/a.txt").
std::string pathBelowRoot(const std::string& relativePath, const std::string& rootName);

// The count of entries left out, as "3 files", "1 folder" or "3 files and 1 folder".
std::string describeExcluded(const std::vector<ExcludedEntry>& excluded);

util::Result<DirectoryScan> scanBuildDirectory(const std::string& rootPath,
                                               const ScanOptions& options);

}  // namespace orvak::upload
