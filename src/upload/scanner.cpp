#include "upload/scanner.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "checksum/crc64nvme.hpp"
#include "checksum/file_checksum.hpp"
#include "upload/upload_names.hpp"
#include "util/cores.hpp"
#include "util/directory_walk.hpp"
#include "util/fs.hpp"
#include "util/input_file.hpp"
#include "util/mime_types.hpp"
#include "util/path.hpp"
#include "util/text.hpp"

namespace orvak::upload {
namespace {

std::optional<SkipReason> filteredName(const std::string& name) {
  if (name.starts_with(".")) return SkipReason::HiddenName;
  if (name == "Thumbs.db" || name == "desktop.ini") return SkipReason::SystemFile;
  return std::nullopt;
}

std::string forwardSlashes(std::string path) {
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

// Whether `path` is `base` or lies below it.
bool within(std::string_view path, std::string_view base) {
  if (!path.starts_with(base)) return false;
  return path.size() == base.size() || util::isPathSeparator(base.back()) ||
         util::isPathSeparator(path[base.size()]);
}

// The path as the system resolves it, or as it is when it does not exist.
std::string resolved(const std::string& path) {
  auto real = util::realPath(path);
  return real ? *real : path;
}

// orvak's own paths as the system resolves them, and which of them a path lies in.
class OwnPaths {
 public:
  OwnPaths(const ScanRules& rules, const std::string& realRoot) {
    for (const std::string& p : rules.ownPaths) own_.push_back(resolved(p));
    for (const std::string& p : rules.statePaths) state_.push_back(resolved(p));
    // Entries met in the walk can only be own paths when one of them overlaps the folder.
    for (const auto* list : {&own_, &state_}) {
      for (const std::string& p : *list)
        overlapsRoot_ = overlapsRoot_ || within(p, realRoot) || within(realRoot, p);
    }
  }

  bool overlapsRoot() const { return overlapsRoot_; }
  // The own path (configuration) that `real` lies in, if any.
  const std::string* own(const std::string& real) const { return find(own_, real); }
  // The state folder that `real` lies in, if any.
  const std::string* state(const std::string& real) const { return find(state_, real); }

 private:
  static const std::string* find(const std::vector<std::string>& list, const std::string& real) {
    for (const std::string& p : list) {
      if (within(real, p)) return &p;
    }
    return nullptr;
  }
  std::vector<std::string> own_;
  std::vector<std::string> state_;
  bool overlapsRoot_ = false;
};

// Matches walk entries against the exclude patterns by their path below the build folder.
class ExcludeFilter {
 public:
  ExcludeFilter(const util::GlobSet& globs, std::string rootName)
      : globs_(globs), rootName_(std::move(rootName)) {}

  bool empty() const { return globs_.empty(); }
  // The entry as left out, when a pattern takes the file or folder named `relative`.
  std::optional<ExcludedEntry> match(const std::string& relative, bool folder) const {
    if (globs_.empty()) return std::nullopt;
    std::string below = pathBelowRoot(relative, rootName_);
    auto pattern = folder ? globs_.matchFolder(below) : globs_.matchFile(below);
    if (!pattern) return std::nullopt;
    return ExcludedEntry{relative, folder, 0, *pattern};
  }

 private:
  const util::GlobSet& globs_;
  std::string rootName_;
};

// Which kind of refusal stopped the walk: it decides the words around it.
enum class Refusal { Walk, Name, Own };

util::Error refusedOwn(const std::string& relative, const std::string& own) {
  return util::errorf(
      "'{}' is orvak's own '{}' (its configuration or upload state), which is never uploaded: "
      "move it out of the build folder or exclude it",
      util::terminalSafe(relative), util::terminalSafe(own));
}

util::Error refusedOwnLink(const std::string& relative, const std::string& target,
                           const std::string& own) {
  return util::errorf(
      "'{}' is a link to '{}' in orvak's own '{}' (its configuration or upload state), which is "
      "never uploaded: remove the link or exclude it",
      util::terminalSafe(relative), util::terminalSafe(target), util::terminalSafe(own));
}

util::Error unreadable(const std::string& path, const util::Error& cause) {
  return util::errorf("failed to calculate checksum for {}: {}", util::terminalSafe(path), cause);
}

// The walk of listBuildFiles: what it has found so far, and the checks of each entry.
class Lister {
 public:
  Lister(const ScanRules& rules, DirectoryScan& scan, std::string realRoot)
      : rules_(rules),
        scan_(scan),
        realRoot_(std::move(realRoot)),
        own_(rules, realRoot_),
        exclude_(rules.exclude, scan.rootName),
        parentPrefix_(util::childPathPrefix(util::dirName(scan.absoluteRoot))),
        parent_(util::dirName(scan.absoluteRoot)) {}

  Refusal refusal() const { return refusal_; }

  util::Status visit(const util::WalkEntry& entry, const std::optional<util::Error>& error) {
    if (error) {
      // An entry left out fails nothing, even one that can't be examined.
      std::optional<ExcludedEntry> left;
      if (entry.path != scan_.absoluteRoot) {
        if (auto rel = relativeOf(entry.path)) left = exclude_.match(*rel, false);
      }
      if (!left) return util::fail(*error);
      scan_.excluded.push_back(std::move(*left));
      return {};
    }
    if (entry.status.isDir()) return ownFolder(entry);
    std::string name = util::baseName(entry.path);
    auto rel = relativeOf(entry.path, false);
    if (!rel) {
      return util::fail(util::errorf("failed to calculate relative path for {}: {}",
                                     util::terminalSafe(entry.path), rel.error()));
    }
    if (auto reason = filteredName(name); reason && !rules_.includeHidden) {
      scan_.skipped.push_back(SkippedEntry{forwardSlashes(std::move(*rel)), *reason, false,
                                           entry.status.size, scan_.files.size()});
      return {};
    }
    if (auto left = exclude_.match(forwardSlashes(*rel), false)) {
      left->size = entry.status.size;
      scan_.excluded.push_back(std::move(*left));
      return {};
    }
    if (auto named = checkUploadName(*rel); !named) {
      refusal_ = Refusal::Name;
      return named;
    }
    *rel = forwardSlashes(std::move(*rel));
    if (auto length = util::checkPathLength(entry.path); !length)
      return util::fail(unreadable(entry.path, length.error()));
    auto size = examine(entry, *rel);
    if (!size) return util::fail(size.error());
    // A later run that continues the upload compares the modification time of what is read
    // (for a link, its target's).
    int64_t modified = entry.status.modifiedNs;
    if (entry.status.kind != util::FileKind::Regular) {
      if (auto target = util::statPath(entry.path)) modified = target->modifiedNs;
    }
    UploadFile file{entry.path, std::move(*rel),
                    *size,      util::contentTypeForExtension(util::fileExtension(name)),
                    "",         modified};
    // Nothing to read: the checksum of no bytes is known (the walk asked whether it can be read).
    if (*size == 0 && entry.status.kind == util::FileKind::Regular)
      file.crc64nvme = checksum::crc64nvmeBase64(checksum::FileChecksum{}.crc);
    scan_.totalSize += file.size;
    scan_.files.push_back(std::move(file));
    return {};
  }

  // Asked before a folder is read: false (and the folder recorded) when a pattern takes it
  // whole or it holds upload state.
  bool enter(const util::WalkEntry& folder) {
    auto rel = relativeOf(folder.path);
    if (!rel) return true;  // visit reports it
    if (auto left = exclude_.match(*rel, true)) {
      scan_.excluded.push_back(std::move(*left));
      return false;
    }
    if (own_.overlapsRoot() && own_.state(realOf(folder.path)) != nullptr) {
      scan_.skipped.push_back(
          SkippedEntry{std::move(*rel), SkipReason::StateFolder, true, 0, scan_.files.size()});
      return false;
    }
    return true;
  }

 private:
  // The path below the folder's parent, "/"-separated. A backslash that is no separator here is
  // kept as written when `named` is false, for the name check to refuse it.
  util::Result<std::string> relativeOf(const std::string& path, bool named = true) const {
    // Every walked path starts with the parent's: the path below it is the rest.
    auto rel = path.starts_with(parentPrefix_)
                   ? util::Result<std::string>(path.substr(parentPrefix_.size()))
                   : util::relativePath(parent_, path);
    if (!rel || !named) return rel;
    return forwardSlashes(std::move(*rel));
  }

  // Where an entry of the walk is, every link above it resolved.
  std::string realOf(const std::string& path) const {
    return realRoot_ + path.substr(scan_.absoluteRoot.size());
  }

  util::Status ownFolder(const util::WalkEntry& folder) {
    if (!own_.overlapsRoot()) return {};
    const std::string real = realOf(folder.path);
    const std::string* own = own_.own(real);
    if (own == nullptr) own = own_.state(real);  // the build folder inside the state folder
    if (own == nullptr) return {};
    refusal_ = Refusal::Own;
    auto rel = relativeOf(folder.path);
    return util::fail(refusedOwn(rel ? *rel : folder.path, *own));
  }

  // The size of a file that will be sent, refusing what could not be read or sent.
  util::Result<int64_t> examine(const util::WalkEntry& entry, const std::string& relative) {
    switch (entry.status.kind) {
      case util::FileKind::Regular: {
        if (own_.overlapsRoot()) {
          const std::string real = realOf(entry.path);
          const std::string* own = own_.own(real);
          if (own == nullptr) own = own_.state(real);
          if (own != nullptr) {
            refusal_ = Refusal::Own;
            return util::fail(refusedOwn(relative, *own));
          }
        }
        if (!entry.readable) return util::fail(unreadable(entry.path, entry.readable.error()));
        return entry.status.size;
      }
      case util::FileKind::Symlink:
        return examineLink(entry, relative);
      default:
        // A named pipe, a socket or a device: never opened, so nothing can block or stir.
        return util::fail(
            unreadable(entry.path, util::Error("open " + entry.path + ": not a regular file")));
    }
  }

  util::Result<int64_t> examineLink(const util::WalkEntry& entry, const std::string& relative) {
    auto target = util::statPath(entry.path);
    if (!target) {
      // Opened as the checksum opens it, for its words (a loop, a missing target).
      auto opened = util::InputFile::open(entry.path);
      return util::fail(unreadable(entry.path, opened ? target.error() : opened.error()));
    }
    if (target->isDir())
      return util::fail(
          unreadable(entry.path, util::Error("read " + entry.path + ": is a directory")));
    if (target->kind != util::FileKind::Regular)
      return util::fail(
          unreadable(entry.path, util::Error("open " + entry.path + ": not a regular file")));
    const std::string real = resolved(entry.path);
    const std::string* own = own_.own(real);
    if (own == nullptr) own = own_.state(real);
    if (own != nullptr) {
      refusal_ = Refusal::Own;
      return util::fail(refusedOwnLink(relative, real, *own));
    }
    if (!within(real, realRoot_)) scan_.outsideLinks.push_back(OutsideLink{relative, real});
    if (auto readable = util::checkReadable(entry.path); !readable)
      return util::fail(unreadable(entry.path, readable.error()));
    return target->size;
  }

  const ScanRules& rules_;
  DirectoryScan& scan_;
  const std::string realRoot_;
  const OwnPaths own_;
  const ExcludeFilter exclude_;
  const std::string parentPrefix_;
  const std::string parent_;
  Refusal refusal_ = Refusal::Walk;
};

// The checksums of a scan's files, taken on worker threads in walk order and handed out in that
// order. Workers never wait for the taker: each result is a few bytes.
class ChecksumQueue {
 public:
  ChecksumQueue(const std::vector<UploadFile>& files, size_t threads)
      : files_(files), results_(files.size()) {
    size_t count = std::min(threads, files.size());
    if (count <= 1) return;  // taken on the calling thread
    workers_.reserve(count);
    for (size_t i = 0; i < count; ++i) workers_.emplace_back([this] { work(); });
  }
  ~ChecksumQueue() {
    stop_ = true;
    for (std::thread& t : workers_) t.join();
  }
  ChecksumQueue(const ChecksumQueue&) = delete;
  ChecksumQueue& operator=(const ChecksumQueue&) = delete;

  // The checksum of file i; none when it was known without reading.
  util::Result<std::optional<checksum::FileChecksum>> take(size_t i) {
    if (workers_.empty()) return compute(i);
    std::unique_lock lock(mu_);
    ready_.wait(lock, [&] { return results_[i].has_value(); });
    auto result = std::move(*results_[i]);
    results_[i].reset();
    return result;
  }

 private:
  using Outcome = util::Result<std::optional<checksum::FileChecksum>>;

  Outcome compute(size_t i) const {
    const UploadFile& file = files_[i];
    if (!file.crc64nvme.empty()) return std::nullopt;
    auto sum = checksum::checksumFile(file.localPath);
    if (!sum) return util::fail(sum.error());
    return std::optional(*sum);
  }

  void work() {
    while (!stop_) {
      size_t i = next_.fetch_add(1);
      if (i >= files_.size()) return;
      Outcome outcome = compute(i);
      {
        std::lock_guard lock(mu_);
        results_[i] = std::move(outcome);
      }
      ready_.notify_one();
    }
  }

  const std::vector<UploadFile>& files_;
  std::atomic<size_t> next_{0};    // the next file a worker takes
  std::atomic<bool> stop_{false};  // the taker is gone: take no more files
  std::mutex mu_;                  // guards results_
  std::condition_variable ready_;  // a result was stored
  std::vector<std::optional<Outcome>> results_;
  std::vector<std::thread> workers_;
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

size_t hiddenSkipped(const DirectoryScan& scan) {
  return std::count_if(scan.skipped.begin(), scan.skipped.end(), [](const SkippedEntry& e) {
    return e.reason == SkipReason::HiddenName || e.reason == SkipReason::SystemFile;
  });
}

size_t checksumThreads() {
  return std::clamp<size_t>(util::availableCores(), 1, 8);
}

util::Result<DirectoryScan> listBuildFiles(const std::string& rootPath, const ScanRules& rules) {
  auto absRoot = util::absolutePath(rootPath);
  if (!absRoot) {
    return util::fail(
        util::errorf("failed to scan directory: failed to get absolute path: {}", absRoot.error()));
  }
  DirectoryScan scan;
  scan.absoluteRoot = *absRoot;
  scan.rootName = util::baseName(*absRoot);
  Lister lister(rules, scan, resolved(*absRoot));
  auto walked = util::walkDirectory(
      *absRoot,
      [&lister](const util::WalkEntry& entry, const std::optional<util::Error>& error) {
        return lister.visit(entry, error);
      },
      [&lister](const util::WalkEntry& folder) { return lister.enter(folder); },
      // Readability is asked of every regular file: mostly answered by the permission bits alone
      // (see readDirEntries), it refuses an unreadable file before the build exists.
      util::WalkOptions{.checkReadability = true, .examiners = util::defaultExaminers()});
  if (!walked) {
    switch (lister.refusal()) {
      case Refusal::Name:
        return util::fail(util::errorf("failed to check file names: {}", walked.error()));
      case Refusal::Own:
        return util::fail(util::errorf("failed to scan directory: {}", walked.error()));
      case Refusal::Walk:
        break;
    }
    return util::fail(
        util::errorf("failed to scan directory: failed to walk directory: {}", walked.error()));
  }
  if (auto distinct = checkDistinctPaths(scan.files); !distinct)
    return util::fail(util::errorf("failed to check file names: {}", distinct.error()));
  for (size_t i = 0; i < rules.exclude.globs().size(); ++i) {
    bool used = std::any_of(scan.excluded.begin(), scan.excluded.end(),
                            [i](const ExcludedEntry& e) { return e.pattern == i; });
    if (!used) scan.unmatchedPatterns.push_back(rules.exclude.globs()[i].text());
  }
  return scan;
}

util::Status checksumFiles(DirectoryScan& scan, UploadObserver& observer, size_t threads) {
  observer.scanStarted(scan.absoluteRoot, scan.rootName);
  const std::string rootPrefix = scan.rootName + "/";
  size_t nextSkipped = 0;
  // The skipped entries that the walk met before file i.
  auto skippedBefore = [&](size_t i) {
    while (nextSkipped < scan.skipped.size() && scan.skipped[nextSkipped].filesBefore <= i)
      observer.entrySkipped(scan.skipped[nextSkipped++]);
  };
  ChecksumQueue queue(scan.files, threads);
  int64_t total = 0;
  for (size_t i = 0; i < scan.files.size(); ++i) {
    skippedBefore(i);
    UploadFile& file = scan.files[i];
    if (!file.relativePath.starts_with(rootPrefix) && file.relativePath != scan.rootName) {
      observer.note(
          logger::Level::Warning,
          fmt::format("Warning: Relative path '{}' doesn't start with root folder '{}'",
                      util::terminalSafe(file.relativePath), util::terminalSafe(scan.rootName)));
    }
    observer.checksumStarted(file);
    auto sum = queue.take(i);
    if (!sum) {
      return util::fail(
          util::errorf("failed to scan directory: {}", unreadable(file.localPath, sum.error())));
    }
    // The size registered is the size of the content read (for a link, its target's).
    if (*sum) {
      file.size = (*sum)->bytes;
      file.crc64nvme = checksum::crc64nvmeBase64((*sum)->crc);
    }
    total += file.size;
    observer.fileScanned(file);
  }
  skippedBefore(scan.files.size());
  scan.totalSize = total;
  observer.scanDone(scan);
  return {};
}

util::Result<std::vector<UploadFile>> scanFiles(const std::string& rootPath,
                                                UploadObserver& observer,
                                                const util::GlobSet& exclude) {
  auto scan = listBuildFiles(rootPath, ScanRules{.exclude = exclude});
  if (!scan) return util::fail(scan.error());
  if (auto s = checksumFiles(*scan, observer); !s) return util::fail(s.error());
  return std::move(scan->files);
}

}  // namespace orvak::upload
