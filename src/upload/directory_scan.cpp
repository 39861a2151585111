#include "upload/directory_scan.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "checksum/crc64nvme.hpp"
#include "checksum/file_checksum.hpp"
#include "logger/file_size.hpp"
#include "logger/logger.hpp"
#include "upload/file_uploader.hpp"
#include "upload/narration.hpp"
#include "upload/upload_names.hpp"
#include "util/directory_walk.hpp"
#include "util/fs.hpp"
#include "util/input_file.hpp"
#include "util/mime_types.hpp"
#include "util/path.hpp"
#include "util/text.hpp"

namespace orvak::upload {
namespace {

bool skippedName(const std::string& name) {
  return name.starts_with(".") || name == "Thumbs.db" || name == "desktop.ini";
}

std::string forwardSlashes(std::string path) {
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

// Matches walk entries against the exclude patterns by their path below the build folder.
class ExcludeFilter {
 public:
  ExcludeFilter(const util::GlobSet& globs, std::string parent, std::string rootName)
      : globs_(globs), parent_(std::move(parent)), rootName_(std::move(rootName)) {}

  // The entry as left out, when a pattern takes the file at `path`.
  std::optional<ExcludedEntry> file(const std::string& path) const { return match(path, false); }

  // Asked before a folder is read: false (and the folder recorded) when a pattern takes it whole.
  // None without patterns, so the walk reads every folder.
  util::EnterFunc enter(std::vector<ExcludedEntry>& excluded) const {
    if (globs_.empty()) return nullptr;
    return [this, &excluded](const util::WalkEntry& folder) {
      auto left = match(folder.path, true);
      if (left) excluded.push_back(std::move(*left));
      return !left;
    };
  }

 private:
  std::optional<ExcludedEntry> match(const std::string& path, bool folder) const {
    if (globs_.empty()) return std::nullopt;
    auto rel = util::relativePath(parent_, path);
    if (!rel) return std::nullopt;  // the scan reports it
    std::string relative = forwardSlashes(*rel);
    std::string below = pathBelowRoot(relative, rootName_);
    auto pattern = folder ? globs_.matchFolder(below) : globs_.matchFile(below);
    if (!pattern) return std::nullopt;
    return ExcludedEntry{std::move(relative), folder, 0, *pattern};
  }

  const util::GlobSet& globs_;
  std::string parent_;
  std::string rootName_;
};

}  // namespace

std::string pathBelowRoot(const std::string& relativePath, const std::string& rootName) {
  if (relativePath.starts_with(rootName + "/")) return relativePath.substr(rootName.size() + 1);
  return relativePath;
}

std::string describeExcluded(const std::vector<ExcludedEntry>& excluded) {
  size_t folders = std::count_if(excluded.begin(), excluded.end(),
                                 [](const ExcludedEntry& e) { return e.folder; });
  size_t files = excluded.size() - folders;
  auto count = [](size_t n, const char* one, const char* many) {
    return fmt::format("{} {}", n, n == 1 ? one : many);
  };
  if (folders == 0) return count(files, "file", "files");
  if (files == 0) return count(folders, "folder", "folders");
  return count(files, "file", "files") + " and " + count(folders, "folder", "folders");
}

util::Status FileUploader::checkDirectoryNames(const std::string& rootPath,
                                               const util::GlobSet& exclude) const {
  auto absRoot = util::absolutePath(rootPath);
  if (!absRoot) return {};  // the scan reports it
  std::string parent = util::dirName(*absRoot);
  ExcludeFilter filter(exclude, parent, util::baseName(*absRoot));
  std::vector<ExcludedEntry> excluded;
  std::vector<UploadFile> files;
  auto walked = util::walkDirectory(
      *absRoot,
      [&](const util::WalkEntry& entry, const std::optional<util::Error>& error) -> util::Status {
        // Entries that cannot be read are left to the scan, which reports them.
        if (error || entry.status.isDir() || skippedName(util::baseName(entry.path))) return {};
        if (filter.file(entry.path)) return {};
        auto rel = util::relativePath(parent, entry.path);
        if (!rel) return {};
        if (auto named = checkUploadName(*rel); !named) return named;
        std::string relative = forwardSlashes(*rel);
        if (!relative.empty() && relative != ".") files.push_back(UploadFile{entry.path, relative});
        return {};
      },
      filter.enter(excluded), util::WalkOptions{.examiners = util::defaultExaminers()});
  if (!walked) return walked;
  return checkDistinctPaths(files);
}

util::Result<DirectoryScan> scanBuildDirectory(const std::string& rootPath,
                                               const ScanOptions& options) {
  upload::UploadObserver& observer =
      options.observer != nullptr ? *options.observer : upload::silentObserver();
  upload::Narration log(observer);
  auto say = [&observer](upload::Sign sign, const std::string& line) {
    observer.remark(sign, line);
  };
  say(upload::Sign::Scan, "Scanning directory structure...");
  auto absRoot = util::absolutePath(rootPath);
  if (!absRoot) return util::fail(util::errorf("failed to get absolute path: {}", absRoot.error()));
  say(upload::Sign::Scan, fmt::format("Absolute root path: {}", util::terminalSafe(*absRoot)));
  DirectoryScan scan;
  scan.rootName = util::baseName(*absRoot);
  const std::string& rootName = scan.rootName;
  const std::string rootPrefix = rootName + "/";
  say(upload::Sign::Scan, fmt::format("Root folder name: {}", util::terminalSafe(rootName)));
  std::string parent = util::dirName(*absRoot);
  ExcludeFilter filter(options.exclude, parent, rootName);
  // Every walked path starts with the parent's: the path below it is the rest.
  std::string parentPrefix = util::childPathPrefix(parent);
  auto relativeToParent = [&](const std::string& path) -> util::Result<std::string> {
    if (path.starts_with(parentPrefix)) return path.substr(parentPrefix.size());
    return util::relativePath(parent, path);
  };

  auto walked = util::walkDirectory(
      *absRoot,
      [&](const util::WalkEntry& entry, const std::optional<util::Error>& error) -> util::Status {
        if (error) {
          // An entry left out fails nothing, even one that can't be examined.
          auto left = entry.path != *absRoot ? filter.file(entry.path) : std::nullopt;
          if (!left) return util::fail(*error);
          scan.excluded.push_back(std::move(*left));
          return {};
        }
        if (entry.status.isDir()) return {};
        std::string name = util::baseName(entry.path);
        if (skippedName(name)) {
          say(upload::Sign::Skip,
              fmt::format("Skipping hidden/system file: {}", util::terminalSafe(name)));
          return {};
        }
        if (auto left = filter.file(entry.path)) {
          left->size = entry.status.size;
          scan.excluded.push_back(std::move(*left));
          return {};
        }
        auto rel = relativeToParent(entry.path);
        if (!rel) {
          return util::fail(util::errorf("failed to calculate relative path for {}: {}",
                                         util::terminalSafe(entry.path), rel.error()));
        }
        if (auto named = checkUploadName(*rel); !named) return named;
        std::string relative = forwardSlashes(std::move(*rel));
        if (relative.empty() || relative == ".") {
          say(upload::Sign::Skip, fmt::format("Skipping file with empty relative path: {}",
                                              util::terminalSafe(entry.path)));
          return {};
        }
        if (!relative.starts_with(rootPrefix) && relative != rootName) {
          observer.note(
              logger::Level::Warning,
              fmt::format("Warning: Relative path '{}' doesn't start with root folder '{}'",
                          util::terminalSafe(relative), util::terminalSafe(rootName)));
        }
        // The size registered is the size of the content read (for a link, its target's).
        checksum::FileChecksum sum;
        std::string crc;
        bool regular = entry.status.kind == util::FileKind::Regular;
        if (options.checksums && regular && entry.status.size == 0) {
          // Nothing to read: the checksum of no bytes is known. The walk asked whether it can be
          // read, as reading it would fail, with the same message when it can't.
          say(upload::Sign::Scan,
              fmt::format("Calculating checksum for: {}", util::terminalSafe(relative)));
          if (!entry.readable) {
            return util::fail(util::errorf("failed to calculate checksum for {}: {}",
                                           util::terminalSafe(entry.path), entry.readable.error()));
          }
          crc = checksum::crc64nvmeBase64(sum.crc);
        } else if (options.checksums) {
          say(upload::Sign::Scan,
              fmt::format("Calculating checksum for: {}", util::terminalSafe(relative)));
          auto read = checksum::checksumFile(entry.path);
          if (!read) {
            return util::fail(util::errorf("failed to calculate checksum for {}: {}",
                                           util::terminalSafe(entry.path), read.error()));
          }
          sum = *read;
          crc = checksum::crc64nvmeBase64(sum.crc);
        } else if (regular) {
          // The walk gave its size and asked whether it can be read, as the checksum would open
          // it, with the same message when it can't.
          if (!entry.readable) {
            return util::fail(util::errorf("failed to calculate checksum for {}: {}",
                                           util::terminalSafe(entry.path), entry.readable.error()));
          }
          sum.bytes = entry.status.size;
        } else {
          // Opened as the checksum opens it: whatever it refuses (a link to a folder, a link loop,
          // a named pipe) fails here with the same message.
          auto opened = util::InputFile::open(entry.path);
          if (!opened) {
            return util::fail(util::errorf("failed to calculate checksum for {}: {}",
                                           util::terminalSafe(entry.path), opened.error()));
          }
          sum.bytes = opened->size();
        }
        if (log.verbose()) {
          log.debug("Found file: {} ({})", util::terminalSafe(relative),
                    logger::formatFileSize(sum.bytes));
        }
        scan.files.push_back(UploadFile{entry.path, std::move(relative), sum.bytes,
                                        util::contentTypeForExtension(util::fileExtension(name)),
                                        std::move(crc)});
        scan.totalSize += sum.bytes;
        return {};
      },
      filter.enter(scan.excluded),
      // Readability is asked of every regular file: mostly answered by the permission bits alone
      // (see readDirEntries), it spares opening an empty file for its checksum.
      util::WalkOptions{.checkReadability = true, .examiners = util::defaultExaminers()});
  if (!walked) return util::fail(util::errorf("failed to walk directory: {}", walked.error()));
  if (auto distinct = checkDistinctPaths(scan.files); !distinct)
    return util::fail(distinct.error());
  for (size_t i = 0; i < options.exclude.globs().size(); ++i) {
    bool used = std::any_of(scan.excluded.begin(), scan.excluded.end(),
                            [i](const ExcludedEntry& e) { return e.pattern == i; });
    if (!used) scan.unmatchedPatterns.push_back(options.exclude.globs()[i].text());
  }
  return scan;
}

util::Result<std::vector<UploadFile>> FileUploader::scanDirectory(const std::string& rootPath,
                                                                  const util::GlobSet& exclude) {
  upload::Narration log(observer_);
  auto scan = scanBuildDirectory(rootPath, ScanOptions{.observer = &observer_, .exclude = exclude});
  if (!scan) return util::fail(scan.error());
  const std::vector<UploadFile>& files = scan->files;
  log.success("Directory scan complete: {} files, {} total", files.size(),
              logger::formatFileSize(scan->totalSize));
  if (!scan->excluded.empty()) {
    log.info("Excluded {} (not read, registered or sent)", describeExcluded(scan->excluded));
  }
  for (const std::string& pattern : scan->unmatchedPatterns) {
    log.warning("Exclude pattern {} matched no file", util::quote(pattern));
  }
  log.debug("First 5 files found:");
  for (size_t i = 0; i < files.size() && i < 5; ++i) {
    log.debug("  {}. {} ({})", i + 1, util::terminalSafe(files[i].relativePath),
              logger::formatFileSize(files[i].size));
  }
  log.info("");
  return std::move(scan->files);
}

}  // namespace orvak::upload
