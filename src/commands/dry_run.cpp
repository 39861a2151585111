#include "commands/dry_run.hpp"

#include "builds/base_path.hpp"
#include "commands/upload_fields.hpp"
#include "logger/file_size.hpp"
#include "upload/directory_scan.hpp"
#include "util/console.hpp"
#include "util/json_text.hpp"
#include "util/text.hpp"

namespace orvak::commands {
namespace {

// The count of what the patterns left out and the first few names; a pattern that left nothing
// out is named, since it may be misspelt.
void printExcluded(const upload::DirectoryScan& scan, logger::Logger& log) {
  constexpr size_t kShown = 5;
  log.Info("Excluded: {}", upload::describeExcluded(scan.excluded));
  for (size_t i = 0; i < scan.excluded.size(); ++i) {
    if (i == kShown) {
      log.Info("  ... and {} more", scan.excluded.size() - kShown);
      break;
    }
    const upload::ExcludedEntry& e = scan.excluded[i];
    if (e.folder) {
      log.Info("  {}/ (whole folder, not read)", util::terminalSafe(e.relativePath));
    } else {
      log.Info("  {} ({})", util::terminalSafe(e.relativePath), logger::FormatFileSize(e.size));
    }
  }
  for (const std::string& pattern : scan.unmatchedPatterns) {
    log.Warning("Exclude pattern {} matched no file", util::quote(pattern));
  }
  if (!log.quiet()) util::writeStdout("\n");
}

}  // namespace

void displayUploadRequest(const builds::BuildUpload& request, logger::Logger& log) {
  for (const UploadField* field : previewOrder()) {
    const std::string& value = request.*field->value;
    if (field->preview == Shown::Always || (field->preview == Shown::WhenSet && !value.empty()))
      log.Info("{}: {}", field->previewLabel, value);
  }
}

util::Result<upload::DirectoryScan> scanForDryRun(const std::string& localDirectory,
                                                  const util::GlobSet& exclude) {
  upload::ScanOptions options{.checksums = false};
  options.exclude = exclude;
  return upload::scanBuildDirectory(localDirectory, options);
}

util::Status performDryRun(const builds::BuildUpload& request, const util::GlobSet& exclude) {
  const std::string& localDirectory = request.LocalDirectory;
  auto log = logger::FromSettings();
  // Quiet mode keeps the summary and the last line, the run's result.
  auto blankLine = [&log] {
    if (!log->quiet()) util::writeStdout("\n");
  };
  log->Info("DRY-RUN MODE - No changes will be made");
  blankLine();
  log->Info("Build Information:");
  displayUploadRequest(request, *log);
  log->Info("Upload Root Folder: {}  (this folder name becomes the root inside the build on Orvak)",
            builds::deriveBasePath(localDirectory));
  blankLine();
  log->Info("Scanning directory for files...");
  auto scan = scanForDryRun(localDirectory, exclude);
  if (!scan) return util::fail(util::errorf("failed to scan directory: {}", scan.error()));

  blankLine();
  log->Info("Files to be uploaded:");
  log->Info("==================");
  for (size_t i = 0; i < scan->files.size(); ++i) {
    if (i == 20) {
      log->Info("  ... and {} more files", scan->files.size() - 20);
      break;
    }
    log->Info("  {} ({})", scan->files[i].RelativePath,
              logger::FormatFileSize(scan->files[i].Size));
  }
  blankLine();
  if (!exclude.empty()) printExcluded(*scan, *log);
  log->Info("==================");
  log->Summary(logger::Level::Info, "Summary:");
  log->Summary(logger::Level::Info, "  Total files: {}", scan->files.size());
  log->Summary(logger::Level::Info, "  Total size: {}", logger::FormatFileSize(scan->totalSize));
  blankLine();
  log->Summary(logger::Level::Success, "Dry run complete - no changes were made");
  log->Info("Remove --dry-run flag to perform the actual upload");
  return {};
}

util::Result<util::OrderedJson> dryRunDocument(const builds::BuildUpload& request,
                                               const util::GlobSet& exclude) {
  const std::string& localDirectory = request.LocalDirectory;
  auto scan = scanForDryRun(localDirectory, exclude);
  if (!scan) return util::fail(util::errorf("failed to scan directory: {}", scan.error()));
  util::OrderedJson doc;
  doc["status"] = "dry-run";
  for (const UploadField* field : previewOrder()) {
    if (field->jsonKey != nullptr) doc[field->jsonKey] = request.*field->value;
  }
  doc["rootFolder"] = builds::deriveBasePath(localDirectory);
  auto files = nlohmann::ordered_json::array();
  for (const auto& f : scan->files) files.push_back({{"path", f.RelativePath}, {"size", f.Size}});
  doc["files"] = std::move(files);
  auto excluded = nlohmann::ordered_json::array();
  for (const auto& e : scan->excluded) {
    nlohmann::ordered_json entry{{"path", e.relativePath}};
    if (e.folder) {
      entry["folder"] = true;  // left out whole, not read
    } else {
      entry["size"] = e.size;
    }
    excluded.push_back(std::move(entry));
  }
  doc["excluded"] = std::move(excluded);
  doc["totalFiles"] = scan->files.size();
  doc["totalBytes"] = scan->totalSize;
  return doc;
}

}  // namespace orvak::commands
