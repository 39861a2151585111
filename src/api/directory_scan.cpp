/*
 * Walks a build folder and lists the files to upload, each with its path from the root folder's
 * name downward, its size, its content type and, if asked for, its checksum. scanDirectory runs
 * this walk for an uploader and keeps the root's name in it. checkDirectoryNames is the lighter
 * pass, which looks at names and computes no size or checksum. Both apply the same skip rule and
 * name checks, so they judge paths alike. A failed scan returns no partial list.
 */
#include "api/directory_scan.hpp"

#include <fmt/format.h>

#include "api/crc64nvme.hpp"
#include "api/file_checksum.hpp"
#include "api/file_uploader.hpp"
#include "api/mime_types.hpp"
#include "api/upload_names.hpp"
#include "logger/file_size.hpp"
#include "logger/logger.hpp"
#include "upload/narration.hpp"
#include "util/directory_walk.hpp"
#include "util/fs.hpp"
#include "util/input_file.hpp"
#include "util/path.hpp"
#include "util/text.hpp"

namespace orvak::api {
namespace {

// Judges a file's own name, matching case exactly. The callers return before it for folders, so
// nothing here leaves out a folder whose name starts with a dot.
bool skippedName(const std::string& name) {
  return name.starts_with(".") || name == "Thumbs.db" || name == "desktop.ini";
}

// Applied on every platform, after checkUploadName has seen the path in its native form:
// build\data\a.bin becomes build/data/a.bin.
std::string forwardSlashes(std::string path) {
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

}  // namespace

// Only the CRC of the checksum result is used; a failure goes back with its error unchanged.
util::Result<std::string> FileUploader::calculateCRC64NVME(const std::string& filePath) const {
  auto sum = checksumFile(filePath);
  if (!sum) return util::fail(sum.error());
  return crc64nvmeBase64(sum->crc);
}

util::Status FileUploader::checkDirectoryNames(const std::string& rootPath) const {
  auto absRoot = util::absolutePath(rootPath);
  if (!absRoot) return {};  // the scan reports it
  std::string parent = util::dirName(*absRoot);
  std::vector<UploadFile> files;
  auto walked = util::walkDirectory(
      *absRoot,
      [&](const util::WalkEntry& entry, const std::optional<util::Error>& error) -> util::Status {
        // Entries that cannot be read are left to the scan, which reports them.
        if (error || entry.status.isDir() || skippedName(util::baseName(entry.path))) return {};
        // Relative to the root's parent, so the root folder's name stays in front: for the root
        // /srv/game, the file /srv/game/a.bin gives game/a.bin.
        auto rel = util::relativePath(parent, entry.path);
        if (!rel) return {};
        if (auto named = checkUploadName(*rel); !named) return named;
        std::string relative = forwardSlashes(*rel);
        // Only the two paths are filled in; no content has been read, so there is no size or
        // checksum to give.
        if (!relative.empty() && relative != ".") files.push_back(UploadFile{entry.path, relative});
        return {};
      });
  if (!walked) return walked;
  return checkDistinctPaths(files);
}

util::Result<DirectoryScan> scanBuildDirectory(const std::string& rootPath, const ScanOptions& options) {
  // A missing observer is replaced by a silent one, so the rest needs no null checks.
  upload::UploadObserver& observer = options.observer != nullptr ? *options.observer : upload::silentObserver();
  upload::Narration log(observer);
  auto say = [&observer](upload::Sign sign, const std::string& line) { observer.remark(sign, line); };
  say(upload::Sign::Scan, "Scanning directory structure...");
  auto absRoot = util::absolutePath(rootPath);
  if (!absRoot) return util::fail(util::errorf("failed to get absolute path: {}", absRoot.error()));
  say(upload::Sign::Scan, fmt::format("Absolute root path: {}", util::terminalSafe(*absRoot)));
  DirectoryScan scan;
  scan.rootName = util::baseName(*absRoot);
  // Refers into scan, so scan must stay in place until the walk is over.
  const std::string& rootName = scan.rootName;
  say(upload::Sign::Scan, fmt::format("Root folder name: {}", util::terminalSafe(rootName)));
  std::string parent = util::dirName(*absRoot);

  auto walked = util::walkDirectory(*absRoot, [&](const util::WalkEntry& entry,
                                                  const std::optional<util::Error>& error) -> util::Status {
    // Unlike in the names check, an entry that can't be read is an error here, rather than a file
    // left out of the build unnoticed.
    if (error) return util::fail(*error);
    if (entry.status.isDir()) return {};
    std::string name = util::baseName(entry.path);
    if (skippedName(name)) {
      say(upload::Sign::Skip, fmt::format("Skipping hidden/system file: {}", util::terminalSafe(name)));
      return {};
    }
    auto rel = util::relativePath(parent, entry.path);
    if (!rel) {
      return util::fail(util::errorf("failed to calculate relative path for {}: {}", util::terminalSafe(entry.path),
                                     rel.error()));
    }
    if (auto named = checkUploadName(*rel); !named) return named;
    std::string relative = forwardSlashes(*rel);
    if (relative.empty() || relative == ".") {
      say(upload::Sign::Skip, fmt::format("Skipping file with empty relative path: {}", util::terminalSafe(entry.path)));
      return {};
    }
    // A mismatch only warns; the file is still added to the list.
    if (!relative.starts_with(rootName + "/") && relative != rootName) {
      observer.note(logger::Level::Warning, fmt::format("Warning: Relative path '{}' doesn't start with root folder '{}'",
                      util::terminalSafe(relative), util::terminalSafe(rootName)));
    }
    // The size registered is the size of the content read (for a link, its target's).
    FileChecksum sum;
    // Stays empty when checksums are off, and the file's entry is then stored without one.
    std::string crc;
    if (options.checksums) {
      say(upload::Sign::Scan, fmt::format("Calculating checksum for: {}", util::terminalSafe(relative)));
      auto read = checksumFile(entry.path);
      if (!read) {
        return util::fail(util::errorf("failed to calculate checksum for {}: {}", util::terminalSafe(entry.path),
                                       read.error()));
      }
      sum = *read;
      crc = crc64nvmeBase64(sum.crc);
    } else {
      // Opened as the checksum opens it: whatever it refuses (a link to a folder, a link loop,
      // a named pipe, a file that can't be read) fails here with the same message.
      auto opened = util::InputFile::open(entry.path);
      if (!opened) {
        return util::fail(util::errorf("failed to calculate checksum for {}: {}", util::terminalSafe(entry.path),
                                       opened.error()));
      }
      sum.bytes = opened->size();
    }
    scan.files.push_back(
        UploadFile{entry.path, relative, sum.bytes, contentTypeForExtension(fileExtension(name)), crc});
    scan.totalSize += sum.bytes;
    log.Debug("Found file: {} ({})", util::terminalSafe(relative), logger::FormatFileSize(sum.bytes));
    return {};
  });
  if (!walked) return util::fail(util::errorf("failed to walk directory: {}", walked.error()));
  // Needs the complete list, as a clash between two paths shows only once both are known.
  if (auto distinct = checkDistinctPaths(scan.files); !distinct) return util::fail(distinct.error());
  return scan;
}

util::Result<std::vector<UploadFile>> FileUploader::scanDirectory(const std::string& rootPath) {
  upload::Narration log(observer_);
  auto scan = scanBuildDirectory(rootPath, ScanOptions{.observer = &observer_});
  if (!scan) return util::fail(scan.error());
  // Set only after a scan that succeeded, so a failed one leaves the uploader's earlier name in
  // place.
  SetRootFolderName(scan->rootName);
  // Refers into scan, whose files are moved out in the last line; nothing may use it after that.
  const std::vector<UploadFile>& files = scan->files;
  log.Success("Directory scan complete: {} files, {} total", files.size(), logger::FormatFileSize(scan->totalSize));
  log.Debug("First 5 files found:");
  for (size_t i = 0; i < files.size() && i < 5; ++i) {
    log.Debug("  {}. {} ({})", i + 1, util::terminalSafe(files[i].RelativePath), logger::FormatFileSize(files[i].Size));
  }
  log.Info("");
  return std::move(scan->files);
}

}  // namespace orvak::api
