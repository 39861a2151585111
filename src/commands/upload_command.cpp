#include "commands/upload_command.hpp"

#include <optional>

#include <fmt/format.h>

#include "builds/uuid.hpp"
#include "commands/build_status.hpp"
#include "commands/cli_echo.hpp"
#include "commands/console_printer.hpp"
#include "commands/dry_run.hpp"
#include "commands/interactive_flow.hpp"
#include "commands/live_progress.hpp"
#include "commands/output_format.hpp"
#include "commands/progress_log.hpp"
#include "commands/project_file.hpp"
#include "commands/upload_exclude.hpp"
#include "commands/upload_fields.hpp"
#include "commands/upload_observers.hpp"
#include "config/project_config.hpp"
#include "interactive/is_interactive.hpp"
#include "interactive/prompter.hpp"
#include "interactive/terminal.hpp"
#include "interactive/terminal_prompt_ui.hpp"
#include "logger/file_size.hpp"
#include "logger/logger.hpp"
#include "upload/complete_upload.hpp"
#include "upload/exec_path_validate.hpp"
#include "upload/file_uploader.hpp"
#include "upload/upload_journal.hpp"
#include "upload/upload_state.hpp"
#include "util/console.hpp"
#include "util/duration_text.hpp"
#include "util/fs.hpp"
#include "util/interruption.hpp"
#include "util/line_batch.hpp"
#include "util/path.hpp"
#include "util/text.hpp"
#include "util/time_scale.hpp"

namespace orvak::commands {
namespace {

constexpr const char* kUploadLong =
    "Upload a complete game build to the Orvak platform with metadata and all build files.\n\n"
    "INTERACTIVE MODE:\n"
    "Without all required flags the command prompts for the Game ID (not a Build ID), the build "
    "type\n"
    "(major/minor), the major build (for a minor build), the game version, the SDK version and "
    "other\n"
    "details. When you provide all required upload flags, the command runs non-interactively (no\n"
    "--no-interactive needed, no confirmation prompt, no CLI command output). Use --no-interactive "
    "to\n"
    "disable prompts when only some flags are provided.\n\n"
    "BUILD CREATION TYPES (modification builds are not supported from the CLI; create them in "
    "Pelmora):\n\n"
    "1. NEW BUILD (--build-creation-type=new) [DEFAULT]\n"
    "   A complete build from scratch.\n"
    "   Requires: game-version, sdk-version, build-type\n"
    "   Optional: changes-description, major-build-id (for a minor build)\n\n"
    "2. SDK FREE BUILD (--build-creation-type=sdkFree)\n"
    "   Performance testing without the Orvak SDK.\n"
    "   Requires: game-version, build-type\n"
    "   Optional: changes-description, major-build-id (for a minor build)\n"
    "   Note: sdk-version is not required for this type\n\n"
    "If --build-creation-type is not specified, it defaults to \"new\".\n\n"
    "A COMPLETE UPLOAD INCLUDES:\n"
    "• Build metadata creation through the korrin-server API\n"
    "• Upload of all files to S3 through the cloud-builds service\n"
    "• Automatic multipart uploads for files larger than 100 MB\n"
    "• Concurrent processing of several files\n"
    "• Progress and status output\n\n"
    "DRY-RUN MODE:\n"
    "--dry-run validates all parameters and the directory structure, scans and lists all files "
    "that\n"
    "would be uploaded, and shows the total file count and size. It creates no build metadata and\n"
    "uploads no file.\n\n"
    "THE SYSTEM AUTOMATICALLY:\n"
    "• Derives the base path from the local directory\n"
    "• Validates the executable path and its existence\n"
    "• Chooses between the local (metadata only) and the API (complete) service\n"
    "• Handles authentication and session management";

// A relative local directory of the project file names a folder beside that file, wherever in
// the project the command runs; it is written relative to the working directory when it can be.
std::string projectRelative(const std::string& localDirectory, const std::string& projectFile,
                            const std::string& cwd) {
  if (util::isAbsolutePath(localDirectory)) return localDirectory;
  std::string joined = util::joinPath(util::dirName(projectFile), localDirectory);
  auto relative = util::relativePath(cwd, joined);
  return relative ? *relative : joined;
}

void applyProjectDefaults(UploadFlags& f, logger::Logger& log) {
  auto cwd = util::currentDir();
  if (!cwd) return;
  auto found = config::loadProjectConfig(*cwd);
  if (!found) return;  // a broken project file is passed over in silence
  for (const auto& line : found->ignored) log.warning("{}", util::terminalSafe(line));
  if (!found->config) return;
  const config::ProjectConfig& pc = *found->config;
  log.debug("Using project config: {}", util::terminalSafe(found->path));
  if (!pc.unknownKeys.empty()) log.warning("{}", unknownKeysNote(found->path, pc.unknownKeys));
  builds::BuildUpload& u = f.upload;
  const bool directoryFromFile = u.localDirectory.empty() && !pc.localDirectory.empty();
  for (const UploadField& field : uploadFields()) {
    if (field.projectValue == nullptr) continue;
    std::string& value = u.*field.value;
    if (value.empty()) value = pc.*field.projectValue;
  }
  if (directoryFromFile) u.localDirectory = projectRelative(u.localDirectory, found->path, *cwd);
  // A switch the file turns on stays on; a flag turns it on whatever the file says.
  for (const UploadSwitch& row : uploadSwitches()) {
    if ((pc.*row.projectValue).value_or(false)) u.*row.value = true;
  }
  // The file's patterns add to those of the flags.
  f.projectExclude = pc.exclude;
  f.projectFile = found->path;
}

util::Status validate(const builds::BuildUpload& u) {
  if (auto s = validateBuildTypes(u.buildCreationType, u.buildType); !s) return s;
  if (auto s = validateRequiredFields(u.buildCreationType, u.buildType, u.gameVersion, u.sdkVersion,
                                      u.majorBuildID);
      !s) {
    return s;
  }
  if (u.gameVersionID.empty()) return util::fail(util::Error("game-id is required"));
  if (!builds::isValidUUID(u.gameVersionID)) {
    return util::fail(
        util::errorf("game-id {} is not a valid UUID — find it on the Environments page in Pelmora",
                     util::quote(u.gameVersionID)));
  }
  if (u.execPath.empty()) return util::fail(util::Error("exec-path is required"));
  if (u.localDirectory.empty()) return util::fail(util::Error("local-directory is required"));
  if (auto st = util::statPath(u.localDirectory); !st && util::isNotExist(st.error())) {
    return util::fail(
        util::errorf("local-directory {} does not exist", util::quote(u.localDirectory)));
  }
  return {};
}

// Runs the guided flow on the terminal; false when the user declined.
util::Result<bool> runInteractive(UploadFlags& flags, Platform& platform, logger::Logger& log) {
  auto ui = interactive::terminalPromptUI();
  interactive::Prompter prompter(
      platform, *ui, log.quiet() ? interactive::StepLines::Hidden : interactive::StepLines::Shown);
  auto outcome = runInteractiveFlow(flags.upload, prompter, log);
  if (!outcome) return util::fail(outcome.error());
  return *outcome == FlowOutcome::Proceed;
}

// On the terminal, an unfinished upload of the chosen folder and game that began with the same
// values is offered to be continued (one with other values is another build: a new upload).
util::Status offerToContinue(builds::BuildUpload& u, Platform& platform, logger::Logger& log) {
  if (u.resume || !u.resumeBuildID.empty()) return {};
  // Without a state folder there is nothing to continue (the upload warns about it).
  const std::string stateDir = upload::prepareStateDir().value_or("");
  auto unfinished = upload::findBuildRecord(stateDir, u.localDirectory, u.gameVersionID);
  if (!unfinished || !upload::resumeValueChanges(*unfinished, u).empty()) return {};
  const upload::JournalReplay replay =
      upload::replayJournal(upload::journalPath(stateDir, unfinished->buildID));
  int64_t stored = 0;
  for (const auto& f : unfinished->files) stored += replay.stored.contains(f.relativePath);
  auto ui = interactive::terminalPromptUI();
  interactive::Prompter prompter(
      platform, *ui, log.quiet() ? interactive::StepLines::Hidden : interactive::StepLines::Shown);
  auto resume = prompter.promptContinueUpload(unfinished->buildID, stored,
                                              static_cast<int64_t>(unfinished->files.size()));
  if (!resume) return util::fail(util::errorf("confirmation failed: {}", resume.error()));
  if (*resume) u.resumeBuildID = unfinished->buildID;
  return {};
}

}  // namespace

bool hasAllParams(const builds::BuildUpload& u) {
  std::string creation = u.buildCreationType.empty() ? "new" : u.buildCreationType;
  return !u.gameVersionID.empty() && !u.execPath.empty() && !u.localDirectory.empty() &&
         !u.buildType.empty() && !u.gameVersion.empty() &&
         (creation == "sdkFree" || !u.sdkVersion.empty()) &&
         (u.buildType != "minor" || !u.majorBuildID.empty());
}

util::Status validateBuildTypes(const std::string& buildCreationType,
                                const std::string& buildType) {
  if (buildCreationType == "modification") {
    return util::fail(
        util::Error("modification builds are not supported from the CLI; create modification "
                    "builds from Pelmora"));
  }
  if (buildCreationType != "new" && buildCreationType != "sdkFree") {
    return util::fail(util::errorf("invalid build-creation-type: {}. Must be one of: new, sdkFree",
                                   buildCreationType));
  }
  if (buildType != "major" && buildType != "minor") {
    return util::fail(
        util::errorf("invalid build-type: {}. Must be one of: major, minor", buildType));
  }
  return {};
}

util::Status validateRequiredFields(const std::string& buildCreationType,
                                    const std::string& buildType, const std::string& gameVersion,
                                    const std::string& sdkVersion,
                                    const std::string& majorBuildID) {
  if (gameVersion.empty())
    return util::fail(util::Error("game-version is required for all build types"));
  if (buildCreationType != "sdkFree" && sdkVersion.empty()) {
    return util::fail(
        util::errorf("sdk-version is required for build-creation-type '{}'", buildCreationType));
  }
  if (buildType == "minor" && majorBuildID.empty()) {
    return util::fail(util::Error("major-build-id is required for build-type 'minor'"));
  }
  return {};
}

namespace {

// What continues an upload that stopped with its state kept: "12 of 40 files stored; continue
// with: orvak builds upload ... --resume".
std::string continuation(const upload::UnfinishedUpload& unfinished,
                         const builds::BuildUpload& request,
                         const std::vector<std::string>& runFlags) {
  return fmt::format("{} of {} files stored; continue with: {}", unfinished.filesStored,
                     unfinished.filesTotal, resumeCommand(request, runFlags));
}

// The one line an interrupted upload ends with: "Upload interrupted: 12 of 40 files stored;
// continue with: orvak builds upload ... --resume", or, interrupted before any file was sent,
// "Upload interrupted: 0 of 40 files done; the build was marked failed".
util::Error interruptedUpload(const util::Error& cause, int exitCode,
                              const builds::BuildUpload& request,
                              const std::vector<std::string>& runFlags) {
  std::string line = "Upload interrupted";
  if (const auto* unfinished = cause.find<upload::UnfinishedUpload>()) {
    line += ": " + continuation(*unfinished, request, runFlags);
  } else if (const auto* abandoned = cause.find<upload::AbandonedUpload>()) {
    line += fmt::format(
        ": 0 of {} files done; the build {}", abandoned->filesTotal,
        abandoned->buildMarkedFailed ? "was marked failed" : "could not be marked failed");
  }
  return util::Error::wrap(line, cause, std::make_shared<util::InterruptedExit>(exitCode));
}

// The flags of the run beside the upload's own values, as a continuation repeats them: the
// output format and the poll after the upload.
std::vector<std::string> runFlags(const UploadFlags& f, bool json) {
  std::vector<std::string> flags;
  if (json) flags.push_back("--output json");
  if (f.poll) flags.push_back("--poll");
  if (f.intervalSecs != UploadFlags{}.intervalSecs)
    flags.push_back(fmt::format("--interval {}", f.intervalSecs));
  if (f.pollTimeout.count() > 0)
    flags.push_back("--poll-timeout " + util::compactDuration(f.pollTimeout));
  return flags;
}

// Between two progress lines of an upload whose output is a log.
constexpr std::chrono::seconds kProgressLogInterval{30};

}  // namespace

util::Result<std::string> uploadBuild(Platform& platform, builds::BuildUpload request,
                                      ProgressClock::time_point started, UploadResult* result,
                                      const std::vector<std::string>& runFlags) {
  const Reporter& reporter = platform.reporter();
  logger::Logger* log = &reporter.log();
  log->info("Starting build upload to Orvak");
  reporter.blankLine();
  // Ctrl+C, SIGTERM or SIGHUP from here on stops the upload cleanly (the prompts are over, the
  // terminal is in its normal mode); requests in flight get a few seconds to end.
  util::Interruption interruption;
  // The console's lines; on a terminal the live block instead of the periodic progress lines,
  // elsewhere (a CI log) a line with the bytes, the rate and the time left every 30 seconds,
  // quiet or not; the figures for the JSON document.
  ConsolePrinter printer(reporter.logger());
  UploadObservers observers;
  const bool liveTerminal = interactive::outputIsLiveTerminal();
  const bool liveBlock = !reporter.quiet() && !util::stdoutKeptForDocument() && liveTerminal;
  observers.add(printer, !liveBlock);
  std::optional<ProgressLog> progressLog;
  if (!liveTerminal && !util::stdoutKeptForDocument()) {
    progressLog.emplace(*log, ProgressLog::Options{util::scaledLimit(kProgressLogInterval)});
    observers.add(*progressLog);
  }
  std::unique_ptr<interactive::Terminal> terminal;
  std::optional<LiveProgress> live;
  if (liveBlock) {
    terminal = interactive::openStdTerminal();
    live.emplace(LiveProgress::Options{[&terminal] { return terminal->width(); },
                                       interactive::colorWanted()});
    observers.add(*live);
  }
  if (result != nullptr) observers.add(*result);
  // In a log, the lines of the upload (thousands a second for small files) go out in batches.
  std::optional<util::LineBatch> batch;
  if (!liveTerminal) batch.emplace();
  std::optional<util::Result<upload::CompleteUploadResponse>> outcome;
  if (auto orchestrator = platform.uploadOrchestrator(observers, &interruption); !orchestrator) {
    outcome.emplace(util::fail(orchestrator.error()));
  } else {
    util::InterruptionWatch watch(interruption, util::scaledLimit(std::chrono::seconds(5)));
    outcome = (*orchestrator)->completeUpload(request);
  }
  if (live) live->finish();
  if (progressLog) progressLog->finish();
  if (batch) batch->finish();
  auto& response = *outcome;
  if (!response && response.error().is(util::ErrInterrupted) && interruption.exitCode != 0) {
    return util::fail(
        interruptedUpload(response.error(), interruption.exitCode, request, runFlags));
  }
  if (!response) {
    if (const auto* unfinished = response.error().find<upload::UnfinishedUpload>())
      log->warning("{}", continuation(*unfinished, request, runFlags));
    return util::fail(util::errorf("complete upload failed: {}", response.error()));
  }
  if (result != nullptr) {
    result->buildId = response->buildID;
    result->files = response->fileCount;
    result->bytes = response->totalSize;
    result->transferSeconds = std::chrono::duration<double>(response->uploadTime).count();
    result->status = "uploaded";
  }
  // The final summary, printed in quiet mode too.
  using logger::Level;
  log->summary(Level::Success, "Build uploaded successfully!");
  log->summary(Level::Info, "Build ID:       {}", util::terminalSafe(response->buildID));
  log->summary(Level::Info, "Files uploaded: {}", response->fileCount);
  if (response->hiddenSkipped > 0) {
    log->summary(Level::Info, "Skipped {} hidden/system {}", response->hiddenSkipped,
                 response->hiddenSkipped == 1 ? "file" : "files");
  }
  log->summary(Level::Info, "Total size:     {}", logger::formatFileSize(response->totalSize));
  if (response->resumed) {
    log->summary(Level::Info, "Already stored: {} files ({})", response->filesAlreadyStored,
                 logger::formatFileSize(response->bytesAlreadyStored));
  }
  log->summary(Level::Info, "Upload time:    {}",
               util::formatDuration(util::roundToSeconds(response->uploadTime)));
  log->summary(Level::Info, "Average rate:   {}",
               formatRate(averageRate(response->totalSize, response->uploadTime)));
  log->summary(Level::Info, "Total time:     {}",
               util::formatDuration(util::roundToSeconds(ProgressClock::now() - started)));
  reporter.summaryBlankLine();
  log->summary(Level::Success, "Your build is now available on the Orvak platform!");
  return response->buildID;
}

util::Status runUpload(UploadFlags& f, Platform& platform, CommandOutput& output) {
  auto started = ProgressClock::now();
  const bool json = output.json();
  // In JSON mode the document is the run's result as far as it got, also when it fails.
  std::shared_ptr<UploadResult> result;
  if (json) {
    result = std::make_shared<UploadResult>();
    output.setFailureDocument([result, started, &f](const util::Error&) {
      // A dry run fails with the members of its preview, an upload with its figures so far.
      if (f.dryRun) return dryRunFailureDocument(f.upload);
      result->totalSeconds = std::chrono::duration<double>(ProgressClock::now() - started).count();
      if (result->status.empty()) result->status = "failed";
      return uploadResultDocument(*result);
    });
    // A script reads the document: no questions, and only warnings and errors besides it (the
    // format made the run quiet before it started).
    f.noInteractive = true;
  }
  // Without a way to reach the platform nothing is asked or scanned; a dry run sends nothing.
  if (!f.dryRun) {
    if (auto s = platform.ready("complete upload failed"); !s) return s;
  }
  const Reporter& reporter = platform.reporter();
  logger::Logger* log = &reporter.log();
  applyProjectDefaults(f, *log);
  builds::BuildUpload& request = f.upload;
  request.exclude = excludePatterns(f);
  if (result != nullptr) result->gameId = request.gameVersionID;
  // A pattern that could never match stops the run before anything is asked or sent.
  auto exclude = parseExcludes(f);
  if (!exclude) return util::fail(exclude.error());

  bool interactiveRun = !f.noInteractive && interactive::isInteractive() && !hasAllParams(request);
  if (interactiveRun) {
    auto proceed = runInteractive(f, platform, *log);
    if (!proceed) return util::fail(proceed.error());
    if (!*proceed) return {};        // the user declined
    started = ProgressClock::now();  // the command's own time, not the time spent answering
  }

  if (request.buildCreationType.empty()) request.buildCreationType = "new";
  if (auto s = validate(request); !s) return s;
  // From here on the executable is named as the scan names the build's files.
  auto execPath =
      upload::checkExecPath(request.localDirectory, request.execPath, *exclude,
                            [&f](std::string_view pattern) { return patternSource(f, pattern); });
  if (!execPath) return util::fail(execPath.error());
  request.execPath = std::move(*execPath);

  if (f.dryRun) {
    if (json) {
      auto preview = dryRunDocument(request, *exclude);
      if (!preview) return util::fail(preview.error());
      output.setResult(std::move(*preview));
      return {};
    }
    return performDryRun(request, *exclude, *log);
  }
  if (interactiveRun) {
    if (auto s = offerToContinue(request, platform, *log); !s) return s;
    started = ProgressClock::now();
  }

  auto buildID = uploadBuild(platform, request, started, result.get(), runFlags(f, json));
  if (!buildID) return util::fail(buildID.error());
  util::Status status;
  if (f.poll) {
    reporter.blankLine();
    std::optional<builds::Build> polled;
    status = checkBuildStatus(platform, request.gameVersionID, *buildID, true, f.intervalSecs,
                              f.pollTimeout, &polled);
    if (result != nullptr && polled) result->status = polled->status;
  }
  if (result != nullptr && status) {
    result->totalSeconds = std::chrono::duration<double>(ProgressClock::now() - started).count();
    output.setResult(uploadResultDocument(*result));
  }
  return status;
}

std::unique_ptr<cli::Command> uploadCmd(std::shared_ptr<Platform> platform) {
  auto cmd = std::make_unique<cli::Command>(
      "upload", "Upload a complete game build (metadata + files) to Orvak", kUploadLong);
  cmd->silenceUsage = true;
  auto f = std::make_shared<UploadFlags>();
  for (const UploadField& field : uploadFields()) {
    cmd->textFlag(field.flag, &(f->upload.*field.value), field.help);
  }
  // Offered by completion; other values get the validation's own messages.
  cmd->findFlag("build-type")->values = {"major", "minor"};
  cmd->findFlag("build-creation-type")->values = {"new", "sdkFree"};
  cmd->boolFlag("no-interactive", &f->noInteractive,
                "Disable interactive prompts (for CI/scripts)");
  cmd->boolFlag("dry-run", &f->dryRun, "Preview upload without making any changes");
  cmd->boolFlag("poll", &f->poll,
                "After upload, poll build status every --interval seconds while status is "
                "\"pending\", then exit 0 "
                "on success or 1 on failure");
  cmd->intFlag("interval", &f->intervalSecs, 10, "Polling interval in seconds (used with --poll)")
      .minimum = 0;
  cmd->durationFlag("poll-timeout", &f->pollTimeout, kPollTimeoutHelp);
  cmd->boolFlag("resume", &f->upload.resume,
                "Continue the newest unfinished upload of this --local-directory and --game-id "
                "(interrupted, or failed after its retries) with the values it began with: no "
                "new build, only the files and parts not stored yet are sent; without one, a new "
                "upload starts");
  cmd->textFlag("resume-build-id", &f->upload.resumeBuildID,
                "Continue the unfinished upload of this build ID (as --resume)");
  for (const UploadSwitch& row : uploadSwitches()) {
    cmd->boolFlag(row.flag, &(f->upload.*row.value), row.help);
  }
  cmd->textListFlag(
      "exclude", &f->exclude,
      "Leave out the files matching this pattern, relative to --local-directory (repeatable; adds "
      "to "
      "\"exclude\" of orvak.json), e.g. '*.pdb' (at any depth) or 'Saved/**' (a folder)");
  auto output = addOutputFlag(
      *cmd,
      "Output format: text, or json for one JSON document on standard output when the command "
      "ends (other lines go to standard error; quiet by default)");
  cmd->run = [platform, f, output](const std::vector<std::string>&) {
    return runUpload(*f, *platform, *output);
  };
  return cmd;
}

}  // namespace orvak::commands
