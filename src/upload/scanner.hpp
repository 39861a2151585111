#pragma once
// The scanner of a build folder, in two steps over one walk:
//
// 1. listBuildFiles walks the folder once, before the build is created, and reads no file's
//    content: every file it would send with its name checked, its size and content type; what
//    the hidden/system filter and the exclude patterns leave out; the links whose targets lie
//    outside the folder. It refuses what the platform could not record or the system cannot
//    read (a name, a special file, a path too long to open, a file it may not read) and orvak's
//    own files, so nothing of the kind ever leaves a build behind. The dry run shows this list.
// 2. checksumFiles reads the listed files for their CRC-64/NVME on a few threads and reports
//    the scan to the observer in walk order, as the files are registered.
//
// Files are named below the folder's parent ("MyGame/Data/level1.pak") and sized by what
// reading them gives (a link by its target).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "upload/observer.hpp"
#include "upload/upload_file.hpp"
#include "util/error.hpp"
#include "util/glob.hpp"

namespace orvak::upload {

// What decides which files a build holds besides the folder itself.
struct ScanRules {
  // Files whose path below the folder ("Logs/crash.log") matches are left out, never opened;
  // a folder of which every path below matches ("Logs/**") is not read at all.
  util::GlobSet exclude;
  // Names starting with "." and Thumbs.db, desktop.ini are sent too.
  bool includeHidden = false;
  // orvak's own files and folders, never part of a build: its configuration (met in the walk or
  // named by a link, they refuse the build) and the folders of its upload state (met in the
  // walk, left out; named by a link, refused). Absolute; links in them are resolved by the scan.
  std::vector<std::string> ownPaths;
  std::vector<std::string> statePaths;
};

// Why the scan left an entry out without reading it.
enum class SkipReason {
  HiddenName,   // a name starting with "."
  SystemFile,   // Thumbs.db, desktop.ini
  StateFolder,  // orvak's upload state
};

struct SkippedEntry {
  std::string relativePath;  // named as the files are ("MyGame/.env")
  SkipReason reason = SkipReason::HiddenName;
  bool folder = false;     // a folder, not walked
  int64_t size = 0;        // a file's size as the walk saw it (a link's own); 0 for a folder
  size_t filesBefore = 0;  // the files listed before it: where it stands in walk order
};

// A file or a whole folder that the exclude patterns left out.
struct ExcludedEntry {
  std::string relativePath;  // named as the files are ("MyGame/Logs")
  bool folder = false;       // a folder, not walked
  int64_t size = 0;          // a file's size as the walk saw it (a link's own); 0 for a folder
  size_t pattern = 0;        // the index of the pattern that matched, in ScanRules::exclude
};

// A link in the folder whose target lies outside it: followed, its target's content sent.
struct OutsideLink {
  std::string relativePath;  // the link, named as the files are
  std::string target;        // the file it names, every link resolved
};

struct DirectoryScan {
  std::string absoluteRoot;  // the folder, absolute
  std::string rootName;      // its last element
  // In walk order. Listed: sized, typed, no checksum; after checksumFiles: sized by what was
  // read, with the checksum.
  std::vector<UploadFile> files;
  int64_t totalSize = 0;
  std::vector<SkippedEntry> skipped;           // in walk order
  std::vector<ExcludedEntry> excluded;         // in walk order
  std::vector<std::string> unmatchedPatterns;  // patterns that left nothing out, in their order
  std::vector<OutsideLink> outsideLinks;       // in walk order
};

// The one walk of the folder; see the top of this file. Errors are final for the caller:
// "failed to check file names: ..." for a name the platform would record differently, else
// "failed to scan directory: ...".
util::Result<DirectoryScan> listBuildFiles(const std::string& rootPath, const ScanRules& rules);

// The threads checksumFiles uses by default: as many as cores, at most 8.
size_t checksumThreads();

// Reads every listed file for its checksum on up to `threads` threads (a large file keeps its
// ranged checksum) and reports the scan to the observer in walk order: its start, each skipped
// entry and each file's checksum, and its end. A file that can't be read any more fails the
// scan, "failed to scan directory: failed to calculate checksum for ...", after the lines of the
// files before it.
util::Status checksumFiles(DirectoryScan& scan, UploadObserver& observer,
                           size_t threads = checksumThreads());

// Both steps at once, for a folder whose listing needs no look before its checksums (the scan
// benchmark, the engine's tests): the files in walk order with their checksums, less those the
// patterns exclude.
util::Result<std::vector<UploadFile>> scanFiles(const std::string& rootPath,
                                                UploadObserver& observer,
                                                const util::GlobSet& exclude = {});

// The path below the build folder that exclude patterns are matched against: the relative path
// without the root folder's name ("MyGame/Logs/a.txt" gives "Logs/a.txt").
std::string pathBelowRoot(const std::string& relativePath, const std::string& rootName);

// The count of entries left out, as "3 files", "1 folder" or "3 files and 1 folder".
std::string describeExcluded(const std::vector<ExcludedEntry>& excluded);

// How many skipped entries the hidden/system filter left out (what --include-hidden sends).
size_t hiddenSkipped(const DirectoryScan& scan);

}  // namespace orvak::upload
