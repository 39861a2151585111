#include "commands/dry_run.hpp"

#include "logger/file_size.hpp"
#include "util/console.hpp"
#include "util/directory_walk.hpp"
#include "util/fs.hpp"
#include "util/path.hpp"

namespace orvak::commands {

void displayUploadRequest(const builds::UploadRequest& r, logger::Logger& log) {
  log.Info("Game ID: {}", r.GameVersionID);
  log.Info("Executable Path: {}", r.ExecPath);
  const std::pair<const char*, const std::string*> optional[] = {
      {"Build Creation Type", &r.BuildCreationType}, {"Build Type", &r.BuildType},
      {"Game Version", &r.GameVersion},              {"SDK Version", &r.SDKVersion},
      {"Runtime Environment", &r.RuntimeEnvironment}, {"Changes Description", &r.ChangesDescription},
      {"Base Build ID", &r.BaseBuildID},             {"Major Build ID", &r.MajorBuildID},
      {"Request ID", &r.RequestID},
  };
  for (const auto& [label, value] : optional) {
    if (!value->empty()) log.Info("{}: {}", label, *value);
  }
}

util::Result<DryRunScan> scanDirectoryForDryRun(const std::string& rootPath) {
  auto absRoot = util::absolutePath(rootPath);
  if (!absRoot) return util::fail(util::errorf("failed to get absolute path: {}", absRoot.error()));
  const std::string rootName = util::baseName(*absRoot);
  const std::string parent = util::dirName(*absRoot);
  DryRunScan scan;
  auto walked = util::walkDirectory(*absRoot, [&](const util::WalkEntry& entry,
                                                  const std::optional<util::Error>& error) -> util::Status {
    if (error) return util::fail(*error);
    if (entry.status.isDir()) return {};
    std::string name = util::baseName(entry.path);
    if (name.starts_with(".") || name == "Thumbs.db" || name == "desktop.ini") return {};
    auto rel = util::relativePath(parent, entry.path);
    if (!rel) return util::fail(util::errorf("failed to calculate relative path for {}: {}", entry.path, rel.error()));
    std::string relative = *rel;
    for (char& c : relative) {
      if (c == '\\') c = '/';
    }
    if (relative.empty() || relative == ".") return {};
    if (!relative.starts_with(rootName + "/") && relative != rootName) return {};
    scan.files.push_back({relative, entry.status.size});
    scan.totalSize += entry.status.size;
    return {};
  });
  if (!walked) return util::fail(util::errorf("failed to walk directory: {}", walked.error()));
  return scan;
}

util::Status performDryRun(const builds::UploadRequest& request, const std::string& localDirectory) {
  auto log = logger::FromSettings();
  log->Info("DRY-RUN MODE - No changes will be made");
  util::writeStdout("\n");
  log->Info("Build Information:");
  displayUploadRequest(request, *log);
  log->Info("Local Directory: {}", localDirectory);
  log->Info("Upload Root Folder: {}  (this folder name becomes the root inside the build on Orvak)",
            util::baseName(localDirectory));
  util::writeStdout("\n");
  log->Info("Scanning directory for files...");
  auto scan = scanDirectoryForDryRun(localDirectory);
  if (!scan) return util::fail(util::errorf("failed to scan directory: {}", scan.error()));

  util::writeStdout("\n");
  log->Info("Files to be uploaded:");
  log->Info("==================");
  for (size_t i = 0; i < scan->files.size(); ++i) {
    if (i == 20) {
      log->Info("  ... and {} more files", scan->files.size() - 20);
      break;
    }
    log->Info("  {} ({})", scan->files[i].relativePath, logger::FormatFileSize(scan->files[i].size));
  }
  util::writeStdout("\n");
  log->Info("==================");
  log->Info("Summary:");
  log->Info("  Total files: {}", scan->files.size());
  log->Info("  Total size: {}", logger::FormatFileSize(scan->totalSize));
  util::writeStdout("\n");
  log->Success("Dry run complete - no changes were made");
  log->Info("Remove --dry-run flag to perform the actual upload");
  return {};
}

}  // namespace orvak::commands
