/*
 * Shows what an upload would send, as text or as a JSON document. performDryRun prints the
 * request, the files, what was left out and the totals; dryRunDocument returns such facts as data,
 * and dryRunFailureDocument gives a document with the same top-level keys for a run that failed.
 * Text and JSON both scan through scanForDryRun and take the request's fields in the order of
 * previewOrder. The text shortens the lists of files and exclusions, the JSON gives them in full.
 */
#include "commands/dry_run.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "builds/base_path.hpp"
#include "commands/own_paths.hpp"
#include "commands/upload_fields.hpp"
#include "logger/file_size.hpp"
#include "upload/scanner.hpp"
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
  // With 8 exclusions, five are listed and at i = 5 the line "... and 3 more" ends the loop. With
  // exactly 5 the loop runs out first and no such line appears.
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

// Every entry the filter left out, and why; every link whose target lies outside the folder.
void printSkippedAndLinks(const upload::DirectoryScan& scan, logger::Logger& log) {
  if (!scan.skipped.empty()) {
    // Folders and files are counted apart, and a skipped folder is one entry whatever it holds. 3
    // entries with one folder among them read as "2 files and 1 folder"; the file count is printed
    // even when it is 0.
    const size_t folders = std::count_if(scan.skipped.begin(), scan.skipped.end(),
                                         [](const upload::SkippedEntry& e) { return e.folder; });
    const size_t files = scan.skipped.size() - folders;
    std::string count = fmt::format("{} {}", files, files == 1 ? "file" : "files");
    if (folders > 0)
      count += fmt::format(" and {} {}", folders, folders == 1 ? "folder" : "folders");
    log.info("Skipped: {}", count);
    for (const upload::SkippedEntry& e : scan.skipped) {
      log.info("  {}{} ({})", util::terminalSafe(e.relativePath), e.folder ? "/" : "",
               skipReasonText(e.reason));
    }
    if (upload::hiddenSkipped(scan) > 0)
      log.info("  --include-hidden uploads hidden and system files");
    if (!log.quiet()) util::writeStdout("\n");
  }
  if (!scan.outsideLinks.empty()) {
    log.info("Links to files outside the build folder (their targets' content is uploaded): {}",
             scan.outsideLinks.size());
    for (const upload::OutsideLink& link : scan.outsideLinks) {
      log.info("  {} -> {}", util::terminalSafe(link.relativePath),
               util::terminalSafe(link.target));
    }
    if (!log.quiet()) util::writeStdout("\n");
  }
}

}  // namespace

// Gives the wording for the text output; skipReasonKey gives the short form for the JSON. A new
// reason needs a case in both, or it comes out as the empty string after the switch.
std::string_view skipReasonText(upload::SkipReason reason) {
  switch (reason) {
    case upload::SkipReason::HiddenName:
      return "hidden: the name starts with \".\"";
    case upload::SkipReason::SystemFile:
      return "system file";
    case upload::SkipReason::StateFolder:
      return "orvak's upload state, never uploaded";
  }
  return "";
}

std::string_view skipReasonKey(upload::SkipReason reason) {
  switch (reason) {
    case upload::SkipReason::HiddenName:
      return "hidden";
    case upload::SkipReason::SystemFile:
      return "system";
    case upload::SkipReason::StateFolder:
      return "state";
  }
  return "";
}

void displayUploadRequest(const builds::BuildUpload& request, logger::Logger& log) {
  for (const UploadField* field : previewOrder()) {
    // field->value is a pointer to a member of BuildUpload. The arrow binds tighter than .*, so
    // this reads from the request the member that the field names.
    const std::string& value = request.*field->value;
    // Always prints an empty value too, WhenSet only one that has text; a field with another
    // setting is left out of the preview.
    if (field->preview == Shown::Always || (field->preview == Shown::WhenSet && !value.empty()))
      log.info("{}: {}", field->previewLabel, util::terminalSafe(value));
  }
}

util::Result<upload::DirectoryScan> scanForDryRun(const builds::BuildUpload& request,
                                                  const util::GlobSet& exclude) {
  return upload::listBuildFiles(request.localDirectory, scanRules(request, exclude));
}

util::Status performDryRun(const builds::BuildUpload& request, const util::GlobSet& exclude,
                           logger::Logger& logger) {
  const std::string& localDirectory = request.localDirectory;
  logger::Logger* log = &logger;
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
  auto scan = scanForDryRun(request, exclude);
  if (!scan) return util::fail(scan.error());

  blankLine();
  log->info("Files to be uploaded:");
  log->info("==================");
  // At i = 20 the rest is summed up and the loop ends: 23 files give 20 names and "... and 3 more
  // files". The totals below still cover the whole scan.
  for (size_t i = 0; i < scan->files.size(); ++i) {
    if (i == 20) {
      log->info("  ... and {} more files", scan->files.size() - 20);
      break;
    }
    log->info("  {} ({})", util::terminalSafe(scan->files[i].relativePath),
              logger::formatFileSize(scan->files[i].size));
  }
  blankLine();
  printSkippedAndLinks(*scan, *log);
  // Without patterns there is no Excluded section. With them it is printed even when nothing was
  // left out, which is when the warnings about unmatched patterns matter most.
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
    // Fields without a JSON key are left out. The others go in even when empty, unlike in the text
    // preview, where WhenSet hides them.
    if (field->jsonKey != nullptr) doc[field->jsonKey] = request.*field->value;
  }
  // With no directory there is no name to derive, so rootFolder is null, which is what a
  // default-made JSON value holds. The key itself is present either way.
  doc["rootFolder"] = request.localDirectory.empty()
                          ? util::OrderedJson()
                          : util::OrderedJson(builds::deriveBasePath(request.localDirectory));
  return doc;
}

}  // namespace

util::OrderedJson dryRunFailureDocument(const builds::BuildUpload& request) {
  util::OrderedJson doc = requestMembers(request, "failed");
  // These are the keys that dryRunDocument adds after the request, in the same order, so a key
  // added there belongs here as well. null says that the value is not known, where an empty list
  // or 0 would claim that a scan found nothing.
  for (const char* key : {"files", "excluded", "skipped", "externalLinks", "totalFiles",
                          "totalBytes", "skippedCount"})
    doc[key] = nullptr;
  return doc;
}

util::Result<util::OrderedJson> dryRunDocument(const builds::BuildUpload& request,
                                               const util::GlobSet& exclude) {
  auto scan = scanForDryRun(request, exclude);
  if (!scan) return util::fail(scan.error());
  util::OrderedJson doc = requestMembers(request, "dry-run");
  auto files = nlohmann::ordered_json::array();
  for (const auto& f : scan->files) files.push_back({{"path", f.relativePath}, {"size", f.size}});
  doc["files"] = std::move(files);
  auto excluded = nlohmann::ordered_json::array();
  // An entry carries either folder or size, not both: a folder left out whole was not read, so
  // there is no size to give.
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
  auto skipped = nlohmann::ordered_json::array();
  for (const auto& e : scan->skipped) {
    nlohmann::ordered_json entry{{"path", e.relativePath}, {"reason", skipReasonKey(e.reason)}};
    if (e.folder) {
      entry["folder"] = true;  // left out whole, not read
    } else {
      entry["size"] = e.size;
    }
    skipped.push_back(std::move(entry));
  }
  doc["skipped"] = std::move(skipped);
  auto links = nlohmann::ordered_json::array();
  for (const auto& link : scan->outsideLinks)
    links.push_back({{"path", link.relativePath}, {"target", link.target}});
  doc["externalLinks"] = std::move(links);
  // The lists above are complete, so totalFiles is the length of files and skippedCount that of
  // skipped, where a folder counts as one.
  doc["totalFiles"] = scan->files.size();
  doc["totalBytes"] = scan->totalSize;
  doc["skippedCount"] = scan->skipped.size();
  return doc;
}

}  // namespace orvak::commands
