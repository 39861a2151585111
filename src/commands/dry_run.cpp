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
  log.info("Excluded: {}", upload::describeExcluded(scan.excluded));
  for (size_t i = 0; i < scan.excluded.size(); ++i) {
    if (i == kShown) {
      log.info("  ... and {} more", scan.excluded.size() - kShown);
      break;
    }
    const upload::ExcludedEntry& e = scan.excluded[i];
    if (e.folder) {
      log.info("  {}/ (whole folder, not read)", util::terminalSafe(e.relativePath));
    } else {
      log.info("  {} ({})", util::terminalSafe(e.relativePath), logger::formatFileSize(e.size));
    }
  }
  for (const std::string& pattern : scan.unmatchedPatterns) {
    log.warning("Exclude pattern {} matched no file", util::quote(pattern));
  }
  if (!log.quiet()) util::writeStdout("\n");
}

}  // namespace

void displayUploadRequest(const builds::BuildUpload& request, logger::Logger& log) {
  for (const UploadField* field : previewOrder()) {
    const std::string& value = request.*field->value;
    if (field->preview == Shown::Always || (field->preview == Shown::WhenSet && !value.empty()))
      log.info("{}: {}", field->previewLabel, util::terminalSafe(value));
  }
}

util::Result<upload::DirectoryScan> scanForDryRun(const std::string& localDirectory,
                                                  const util::GlobSet& exclude) {
  upload::ScanOptions options{.checksums = false};
  options.exclude = exclude;
  return upload::scanBuildDirectory(localDirectory, options);
}

util::Status performDryRun(const builds::BuildUpload& request, const util::GlobSet& exclude) {
  const std::string& localDirectory = request.localDirectory;
  auto log = logger::fromSettings();
  // Quiet mode keeps the summary and the last line, the run's result.
  auto blankLine = [&log] {
    if (!log->quiet()) util::writeStdout("\n");
  };
  log->info("DRY-RUN MODE - No changes will be made");
  blankLine();
  log->info("Build Information:");
  displayUploadRequest(request, *log);
  log->info("Upload Root Folder: {}  (this folder name becomes the root inside the build on Orvak)",
            util::terminalSafe(builds::deriveBasePath(localDirectory)));
  blankLine();
  log->info("Scanning directory for files...");
  auto scan = scanForDryRun(localDirectory, exclude);
  if (!scan) return util::fail(util::errorf("failed to scan directory: {}", scan.error()));

  blankLine();
  log->info("Files to be uploaded:");
  log->info("==================");
  for (size_t i = 0; i < scan->files.size(); ++i) {
    if (i == 20) {
      log->info("  ... and {} more files", scan->files.size() - 20);
      break;
    }
    log->info("  {} ({})", util::terminalSafe(scan->files[i].relativePath),
              logger::formatFileSize(scan->files[i].size));
  }
  blankLine();
  if (!exclude.empty()) printExcluded(*scan, *log);
  log->info("==================");
  log->summary(logger::Level::Info, "Summary:");
  log->summary(logger::Level::Info, "  Total files: {}", scan->files.size());
  log->summary(logger::Level::Info, "  Total size: {}", logger::formatFileSize(scan->totalSize));
  blankLine();
  log->summary(logger::Level::Success, "Dry run complete - no changes were made");
  log->info("Remove --dry-run flag to perform the actual upload");
  return {};
}

namespace {

// The members that tell the upload asked for: its status, values and root folder.
util::OrderedJson requestMembers(const builds::BuildUpload& request, const char* status) {
  util::OrderedJson doc = util::OrderedJson::object();
  doc["status"] = status;
  for (const UploadField* field : previewOrder()) {
    if (field->jsonKey != nullptr) doc[field->jsonKey] = request.*field->value;
  }
  doc["rootFolder"] = request.localDirectory.empty()
                          ? util::OrderedJson()
                          : util::OrderedJson(builds::deriveBasePath(request.localDirectory));
  return doc;
}

}  // namespace

util::OrderedJson dryRunFailureDocument(const builds::BuildUpload& request) {
  util::OrderedJson doc = requestMembers(request, "failed");
  for (const char* key : {"files", "excluded", "totalFiles", "totalBytes"}) doc[key] = nullptr;
  return doc;
}

util::Result<util::OrderedJson> dryRunDocument(const builds::BuildUpload& request,
                                               const util::GlobSet& exclude) {
  const std::string& localDirectory = request.localDirectory;
  auto scan = scanForDryRun(localDirectory, exclude);
  if (!scan) return util::fail(util::errorf("failed to scan directory: {}", scan.error()));
  util::OrderedJson doc = requestMembers(request, "dry-run");
  auto files = nlohmann::ordered_json::array();
  for (const auto& f : scan->files) files.push_back({{"path", f.relativePath}, {"size", f.size}});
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
