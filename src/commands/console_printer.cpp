/*
 * Turns the upload engine's events into console lines. Output takes two routes: line() writes text
 * that already holds its own marker when log_ shows that kind, while the other messages go through
 * the methods of log_, one per level. The only thing the printer remembers of an upload is mode_,
 * which transferStarted sets and transferDone reads, so the start must be reported first. Whether
 * a file's lines carry its place among the files depends on the slot passed in with the event, not
 * on mode_.
 */
#include "commands/console_printer.hpp"

#include <fmt/format.h>

#include "logger/file_size.hpp"
#include "upload/scanner.hpp"
#include "util/console.hpp"
#include "util/deadline.hpp"
#include "util/text.hpp"

namespace orvak::commands {
namespace {

// Divides by 1024 * 1024, so 1572864 bytes show as 1.50 in the two-decimal fields of the callers.
double megabytes(int64_t bytes) {
  return static_cast<double>(bytes) / 1048576.0;
}

// 2048 as "2,048".
std::string grouped(int64_t n) {
  std::string digits = std::to_string(n < 0 ? -n : n);
  std::string out;
  // A comma goes in front of a digit when the number of digits from it to the end is a multiple of
  // three. For 1234567 that holds at i = 1 (6 left) and i = 4 (3 left), giving 1,234,567; the i >
  // 0 test keeps 123 from becoming ,123.
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return n < 0 ? "-" + out : out;
}

// A part's wait carries a little jitter: shown in whole seconds ("2s"), shorter waits as they are.
std::chrono::milliseconds shownWait(std::chrono::milliseconds wait) {
  // Rounding would turn a wait of 400 ms into 0 s, so waits under a second are returned untouched.
  // From one second on, the nearest second is taken and a tie goes to the even one: 2140 ms gives
  // 2 s, and so does 2500 ms.
  if (wait < std::chrono::seconds(1)) return wait;
  return std::chrono::round<std::chrono::seconds>(wait);
}

}  // namespace

// log must not be null, since the methods use log_ without checking it. Ownership is shared, so
// the logger lives at least as long as this printer.
ConsolePrinter::ConsolePrinter(std::shared_ptr<logger::Logger> log) : log_(std::move(log)) {}

// The lines below carry markers of their own, all on standard output; the kind says which of the
// logger's lines each one is like: failures show in quiet mode, steps and progress do not.
void ConsolePrinter::line(logger::Level kind, const std::string& text) const {
  if (log_->shows(kind)) util::writeStdout(text + "\n");
}

// Hands a ready message to the logger method of the same level. The text is an argument to a fixed
// "{}" and not the format itself, so braces in it are printed and not read as placeholders. There
// is no default case: a new level prints nothing until it gets one.
void ConsolePrinter::note(logger::Level level, std::string_view text) {
  switch (level) {
    case logger::Level::Info:
      log_->info("{}", text);
      break;
    case logger::Level::Success:
      log_->success("{}", text);
      break;
    case logger::Level::Warning:
      log_->warning("{}", text);
      break;
    case logger::Level::Error:
      log_->error("{}", text);
      break;
    case logger::Level::Progress:
      log_->progress("{}", text);
      break;
    case logger::Level::Debug:
      log_->debug("{}", text);
      break;
    case logger::Level::DebugURL:
      log_->debugURL("{}", text);
      break;
    case logger::Level::DebugToken:
      log_->debugToken("{}", text);
      break;
    case logger::Level::DebugSensitive:
      log_->debugSensitive("{}", text);
      break;
  }
}

void ConsolePrinter::scanStarted(std::string_view absoluteRoot, std::string_view rootName) {
  line(logger::Level::Progress, "🔍 Scanning directory structure...");
  line(logger::Level::Progress,
       fmt::format("🔍 Absolute root path: {}", util::terminalSafe(absoluteRoot)));
  line(logger::Level::Progress,
       fmt::format("🔍 Root folder name: {}", util::terminalSafe(rootName)));
}

void ConsolePrinter::entrySkipped(const upload::SkippedEntry& entry) {
  const std::string path = util::terminalSafe(entry.relativePath);
  // Hidden names and system files share one line here; the dry run tells the two apart through
  // skipReasonText. The state folder gets a slash after its path to mark it as a folder.
  switch (entry.reason) {
    case upload::SkipReason::HiddenName:
    case upload::SkipReason::SystemFile:
      line(logger::Level::Progress, fmt::format("⏭️  Skipping hidden/system file: {}", path));
      return;
    case upload::SkipReason::StateFolder:
      line(logger::Level::Progress,
           fmt::format("⏭️  Skipping orvak's upload state: {}/", path));
      return;
  }
}

void ConsolePrinter::checksumStarted(const upload::UploadFile& file) {
  line(logger::Level::Progress,
       fmt::format("🔍 Calculating checksum for: {}", util::terminalSafe(file.relativePath)));
}

void ConsolePrinter::fileScanned(const upload::UploadFile& file) {
  // Returns before the path and size are formatted, so a scan of many files does not pay for text
  // that is not shown.
  if (!log_->verbose()) return;
  log_->debug("Found file: {} ({})", util::terminalSafe(file.relativePath),
              logger::formatFileSize(file.size));
}

// Sums up the scan in a fixed order: totals, what the patterns excluded, patterns that matched
// nothing, links out of the folder, and the first files in verbose mode. An empty line closes the
// block.
void ConsolePrinter::scanDone(const upload::DirectoryScan& scan) {
  log_->success("Directory scan complete: {} files, {} total", scan.files.size(),
                logger::formatFileSize(scan.totalSize));
  if (!scan.excluded.empty()) {
    log_->info("Excluded {} (not read, registered or sent)",
               upload::describeExcluded(scan.excluded));
  }
  for (const std::string& pattern : scan.unmatchedPatterns) {
    log_->warning("Exclude pattern {} matched no file", util::quote(pattern));
  }
  // The count picks singular or plural in three places: 1 gives "1 file is a link to a file
  // outside the build folder: its target's content is uploaded (--dry-run lists it)", while 3
  // gives "3 files are links to files" and ends in "lists them".
  if (const size_t links = scan.outsideLinks.size(); links > 0) {
    log_->warning("{} outside the build folder: {} uploaded (--dry-run lists {})",
                  links == 1 ? "1 file is a link to a file"
                             : fmt::format("{} files are links to files", links),
                  links == 1 ? "its target's content is" : "their targets' content is",
                  links == 1 ? "it" : "them");
  }
  if (log_->verbose()) {
    log_->debug("First 5 files found:");
    // Both bounds are needed: a scan of 3 files stops after 3, a larger one after 5. The numbers
    // shown start at 1.
    for (size_t i = 0; i < scan.files.size() && i < 5; ++i) {
      log_->debug("  {}. {} ({})", i + 1, util::terminalSafe(scan.files[i].relativePath),
                  logger::formatFileSize(scan.files[i].size));
    }
  }
  log_->info("");
}

void ConsolePrinter::transferStarted(const upload::TransferStart& start) {
  // Stored before the early return below, so that transferDone finds the right mode for sequential
  // uploads too.
  mode_ = start.mode;
  if (start.mode == upload::TransferMode::Sequential) {
    line(logger::Level::Progress,
         fmt::format("🔄 Starting sequential uploads for {} files...", start.files));
    return;
  }
  line(logger::Level::Progress,
       fmt::format("🚀 Multiple files detected ({}), using concurrent uploads...", start.files));
  line(logger::Level::Progress,
       fmt::format("🚀 Starting concurrent uploads for {} files with {} workers...", start.files,
                   start.workers));
}

void ConsolePrinter::fileStarted(const upload::UploadFile& file, const upload::FileSlot& slot) {
  if (!slot.isSequential()) return;
  line(logger::Level::Progress,
       fmt::format("\n📤 Processing file {}/{}: {} ({:.2f} MB)", slot.index, slot.count,
                   util::terminalSafe(file.relativePath), megabytes(file.size)));
}

// Tells that a part will be sent again after the wait. The wait goes through shownWait, so 2140 ms
// reads as 2 seconds, while fileRetry prints its wait unrounded. Part numbers are grouped: part
// 1200 of 2048 becomes 1,200/2,048.
void ConsolePrinter::partRetry(const upload::UploadFile& file, int64_t part, int64_t parts,
                               std::chrono::milliseconds wait, const util::Error& error) {
  line(logger::Level::Progress,
       fmt::format("🔄 Retrying part {}/{} of {} in {}: {}", grouped(part), grouped(parts),
                   util::terminalSafe(file.relativePath), util::formatDuration(shownWait(wait)),
                   error.message()));
}

void ConsolePrinter::fileResumed(const upload::UploadFile& file, int64_t part, int64_t parts,
                                 std::string_view uploadId) {
  line(logger::Level::Progress, fmt::format("🔄 Resuming {} at part {}/{} (upload ID {})",
                                            util::terminalSafe(file.relativePath), grouped(part),
                                            grouped(parts), util::terminalSafe(uploadId)));
}

// Maps a step of the whole upload to its message, or to several for Finished. Which members of the
// event are read depends on the step, so whoever raises one must fill what its case prints. Above
// all, TransferFailed and MarkingFailedFailed dereference error without a check. There is no
// default case: an added step stays silent until it gets one.
void ConsolePrinter::uploadStep(const upload::UploadStepEvent& e) {
  using upload::UploadStep;
  const std::string id = util::terminalSafe(e.buildID);
  switch (e.step) {
    case UploadStep::Started:
      log_->info("Starting complete upload process");
      break;
    case UploadStep::DetailsDone:
      log_->info("");
      break;
    case UploadStep::CreatingBuild:
      log_->progress("Creating build metadata");
      break;
    case UploadStep::BuildCreated:
      log_->success("Build created successfully with ID: {}", id);
      break;
    case UploadStep::Scanning:
      log_->progress("Scanning directory for files");
      break;
    case UploadStep::RegisteringExecutable:
      log_->info("Registering executable only: {}", e.path);
      break;
    case UploadStep::ExecutableRegistered:
      log_->success("Registered 1 file (executable only)");
      break;
    case UploadStep::RegisteringFiles:
      log_->progress("Registering build files");
      break;
    case UploadStep::FilesRegistered:
      log_->success("Successfully registered {} build files for build: {}", e.files, id);
      break;
    case UploadStep::RegistrationDone:
      log_->success("Successfully registered {} build files", e.files);
      break;
    case UploadStep::FilesFound:
      log_->info("Found {} files ({} total)", e.files, logger::formatFileSize(e.bytes));
      break;
    case UploadStep::StartingTransfer:
      log_->progress("Starting file uploads");
      break;
    case UploadStep::TransferFailed:
      // Reports the transfer's error only. How the marking went is told by steps of its own:
      // MarkedFailed when it worked, MarkingFailedFailed, a mere warning, when it did not.
      log_->error("Upload failed, marking build as failed: {}", e.error->message());
      break;
    case UploadStep::MarkingComplete:
      log_->progress("Marking upload as complete");
      break;
    case UploadStep::MarkedComplete:
      log_->success("Successfully marked upload as complete for build: {}", id);
      break;
    case UploadStep::MarkedFailed:
      log_->success("Successfully marked upload as failed for build: {}", id);
      break;
    case UploadStep::MarkingFailedFailed:
      log_->warning("Failed to mark upload as failed: {}", e.error->message());
      break;
    case UploadStep::Finished:
      log_->success("Complete upload process finished successfully!");
      log_->info("Final metrics:");
      log_->info("Build ID: {}", id);
      log_->info("Files uploaded: {}", e.files);
      log_->info("Total size: {}", logger::formatFileSize(e.bytes));
      log_->info("Upload time: {}", util::formatDuration(util::roundToSeconds(e.time)));
      break;
  }
}

// Reports the stages of sending one file. The two multipart progress lines that bring their own
// marker go through line(), the others through the logger. uploadID is read for created, forgotten
// and accepted uploads, key only for created and accepted ones, and basePath only for the
// fallback.
void ConsolePrinter::fileStep(const upload::FileStepEvent& e) {
  using upload::FileStep;
  const std::string name = util::terminalSafe(e.file.relativePath);
  switch (e.step) {
    case FileStep::Uploading:
      log_->progress("Uploading {} ({})", name, logger::formatFileSize(e.file.size));
      break;
    case FileStep::RequestingParams:
      log_->progress("Getting upload params for {} ({})", name,
                     logger::formatFileSize(e.file.size));
      break;
    case FileStep::DetailsDone:
      log_->info("");
      break;
    case FileStep::ParamsReceived:
      log_->success("Got upload params for {}", name);
      break;
    case FileStep::Sending:
      log_->progress("Starting file transfer for {}", name);
      break;
    case FileStep::MultipartUploading:
      line(logger::Level::Progress, fmt::format("📤 Uploading {} ({:.2f} MB) using multipart...",
                                                name, megabytes(e.file.size)));
      break;
    case FileStep::MultipartStarting:
      line(logger::Level::Progress, fmt::format("📤 Starting multipart upload for {}...", name));
      break;
    case FileStep::MultipartCreated:
      log_->success("Created multipart upload for {}: ID={}, Key={}", name,
                    util::terminalSafe(e.uploadID), util::terminalSafe(e.key));
      break;
    case FileStep::MultipartForgotten:
      // The ID printed is the old one; the upload that replaces it is announced by its own
      // MultipartCreated step.
      log_->warning(
          "The upload service no longer knows upload ID {} of {}; starting a new multipart upload",
          util::terminalSafe(e.uploadID), name);
      break;
    case FileStep::MultipartAccepted:
      log_->success("Completed multipart upload (ID: {}, Key: {})", util::terminalSafe(e.uploadID),
                    util::terminalSafe(e.key));
      break;
    case FileStep::MultipartCompleted:
      log_->success("Completed multipart upload for {}", name);
      break;
    case FileStep::RootFallback:
      log_->warning("Warning: No root folder name set, using fallback: {}", e.basePath);
      break;
  }
}

// Reports the stages of sending one part. OpenFailed, URLFailed and Failed dereference error, so
// those events must carry one; the other steps do not touch it.
void ConsolePrinter::partStep(const upload::PartStepEvent& e) {
  using upload::PartStep;
  switch (e.step) {
    case PartStep::URLReceived:
      log_->success("Got signed URL for part {}", e.part);
      break;
    case PartStep::Sending:
      log_->progress("Uploading part {}/{} for {} ({:.2f} MB)...", e.part, e.parts,
                     util::terminalSafe(e.file.relativePath), megabytes(e.bytes));
      break;
    case PartStep::Executing:
      log_->progress("Executing part upload");
      break;
    case PartStep::Stored:
      log_->success("Part upload successful, ETag: {}", util::terminalSafe(e.eTag));
      break;
    case PartStep::OpenFailed:
      line(logger::Level::Error,
           fmt::format("❌ Failed to open file for part {}: {}", e.part, e.error->message()));
      break;
    case PartStep::URLFailed:
      log_->error("Failed to get signed URL for part {}: {}", e.part, e.error->message());
      break;
    case PartStep::Failed:
      line(logger::Level::Error,
           fmt::format("❌ Failed to upload part {}: {}", e.part, e.error->message()));
      break;
  }
}

void ConsolePrinter::nothingToResume(std::string_view folder) {
  log_->warning("No unfinished upload of {} to continue; starting a new upload",
                util::terminalSafe(folder));
}

void ConsolePrinter::resumeStarted(const upload::ResumeStart& start) {
  // The size in brackets belongs to the stored files: with 12 of 40 files stored it is the sum of
  // what is already there, not the size of the build.
  log_->info("Continuing build {}: {} of {} files already stored ({})",
             util::terminalSafe(start.buildID), start.filesStored, start.filesTotal,
             logger::formatFileSize(start.bytesStored));
}

void ConsolePrinter::attemptFailed(const upload::UploadFile& file, int attempt,
                                   const util::Error& error) {
  line(logger::Level::Error, fmt::format("❌ Upload attempt {} failed for {}: {}", attempt,
                                         util::terminalSafe(file.relativePath), error.message()));
}

void ConsolePrinter::fileRetry(const upload::UploadFile& file, int attempt, int maxAttempts,
                               std::chrono::milliseconds wait) {
  line(logger::Level::Progress,
       fmt::format("🔄 Retry attempt {}/{} for {} (waiting {})...", attempt, maxAttempts,
                   util::terminalSafe(file.relativePath), util::formatDuration(wait)));
}

void ConsolePrinter::fileDone(const upload::UploadFile& file, const upload::FileSlot& slot,
                              int attempt) {
  const std::string path = util::terminalSafe(file.relativePath);
  // Only an attempt above 1 adds this line; the usual success line follows in either case.
  if (attempt > 1)
    line(logger::Level::Success,
         fmt::format("✅ Upload succeeded on retry attempt {} for {}", attempt, path));
  if (!slot.isSequential()) {
    line(logger::Level::Success, fmt::format("✅ Successfully uploaded {}", path));
    return;
  }
  line(logger::Level::Success,
       fmt::format("✅ Successfully uploaded file {}/{}: {}", slot.index, slot.count, path));
  // The share is the slot's place over the count: file 3 of 4 gives 75.0%. The place stands for
  // the number done only while files go one after another, which is why concurrent slots have
  // returned above; their progress comes from poolProgress.
  line(logger::Level::Success,
       fmt::format("📊 Progress: {}/{} files completed ({:.1f}%)", slot.index, slot.count,
                   static_cast<double>(slot.index) / static_cast<double>(slot.count) * 100));
}

void ConsolePrinter::fileFailed(const upload::UploadFile& file, const upload::FileSlot& slot,
                                const util::Error& error) {
  // A concurrent file's final failure shows in the command's error.
  if (!slot.isSequential()) return;
  const std::string path = util::terminalSafe(file.relativePath);
  // A passed deadline gets a line of its own in place of the error's message, and the return keeps
  // the general line from following it.
  if (error.is(util::ErrDeadlineExceeded)) {
    line(logger::Level::Error, fmt::format("⏰ Upload timeout for file {}/{}: {} after 30 minutes",
                                           slot.index, slot.count, path));
    return;
  }
  line(logger::Level::Error, fmt::format("❌ Failed to upload file {}/{}: {} - {}", slot.index,
                                         slot.count, path, error.message()));
}

void ConsolePrinter::poolProgress(const upload::PoolProgress& p) {
  // With nothing submitted the division would be 0 by 0, so the share is set to 0. 5 completed of
  // 8 submitted gives 62.5%.
  double percent = p.submitted > 0
                       ? static_cast<double>(p.completed) / static_cast<double>(p.submitted) * 100
                       : 0;
  // One write, so no other line comes between the two.
  line(
      logger::Level::Progress,
      fmt::format(
          "📊 Progress: {:.1f}% ({}/{} files) - {} workers active, {} waiting\n⚡ Active uploads: {} "
          "concurrent files being processed",
          percent, p.completed, p.submitted, p.running, p.waiting, p.running));
}

// The two texts differ only in the line break in front, which sets the message apart from the last
// file's lines in sequential mode. Without an earlier transferStarted, mode_ still has its initial
// Concurrent and no break is printed.
void ConsolePrinter::transferDone(size_t files) {
  if (mode_ == upload::TransferMode::Sequential) {
    line(logger::Level::Success, fmt::format("\n🎉 All {} files uploaded successfully!", files));
  } else {
    line(logger::Level::Success, fmt::format("🎉 All {} files uploaded successfully!", files));
  }
}

}  // namespace orvak::commands
