/*
 * Takes a folder from local files to a finished build, or continues an upload that an earlier run
 * recorded. A new upload lists the files, creates the build, checksums and registers the files and
 * saves a record, while a continued one checks the recorded files against the disk. Both then meet
 * in transferAndFinish, which sends what the journal does not show as stored and marks the build.
 * completeUpload must set stateDir_ first, since the record and the journal are found through it.
 * That state is removed only once the platform has accepted the mark of completion.
 */
#include "upload/complete_upload.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "builds/base_path.hpp"
#include "logger/file_size.hpp"
#include "logger/logger.hpp"
#include "upload/build_id.hpp"
#include "upload/narration.hpp"
#include "upload/scanner.hpp"
#include "upload/upload_driver.hpp"
#include "upload/upload_state.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"
#include "util/url.hpp"

namespace orvak::upload {
namespace {

// The flag that gives a value of the builds API's body ("gameVersion": --game-version).
std::string flagOf(const std::string& key) {
  std::string flag = "--";
  for (char c : key) {
    // Each ASCII capital gets a dash of its own, so a key with two capitals in a row, like
    // "buildID", would become "--build-i-d". Other bytes pass through unchanged.
    if (c >= 'A' && c <= 'Z') {
      flag += '-';
      flag += static_cast<char>(c - 'A' + 'a');
    } else {
      flag += c;
    }
  }
  return flag;
}

// A null pointer means that side lacks the key and shows as none, while a JSON null that is
// present is dumped as null.
std::string shownValue(const util::OrderedJson* value) {
  if (value == nullptr) return "none";
  // quote() writes control characters as escapes.
  return value->is_string() ? util::quote(value->get<std::string>())
                            : util::terminalSafe(value->dump());
}

// How the values this run was given differ from those the build was created with, one
// "--flag "given" (the build has "recorded")" each; empty when they agree. The request ID only
// tracks the creation, which a continued upload does not repeat.
std::vector<std::string> metadataChanges(const util::OrderedJson& recorded,
                                         const util::OrderedJson& given) {
  // Keys come from both sides, so a value that only one of them has is compared too. They keep the
  // order of first appearance, the recorded side's first, which makes the error message stable.
  std::vector<std::string> keys;
  for (const auto* side : {&recorded, &given}) {
    // A side that is not an object counts as having no values, here and in the lookup below.
    if (!side->is_object()) continue;
    for (const auto& [key, value] : side->items()) {
      if (key != "requestId" && std::find(keys.begin(), keys.end(), key) == keys.end())
        keys.push_back(key);
    }
  }
  std::vector<std::string> changes;
  for (const std::string& key : keys) {
    auto find = [&](const util::OrderedJson& side) -> const util::OrderedJson* {
      if (!side.is_object()) return nullptr;
      auto it = side.find(key);
      return it == side.end() ? nullptr : &*it;
    };
    const util::OrderedJson* before = find(recorded);
    const util::OrderedJson* now = find(given);
    // A key held by one side only is a change, even when its value is null. With ["*.log"]
    // recorded under "exclude" and an empty list given, the line reads: --exclude [] (the build
    // has ["*.log"]).
    if (before != nullptr && now != nullptr && *before == *now) continue;
    changes.push_back(
        fmt::format("{} {} (the build has {})", flagOf(key), shownValue(now), shownValue(before)));
  }
  return changes;
}

// Which of the folder's files an upload sends, as its record keeps it.
util::OrderedJson selectionOf(const CompleteUploadRequest& req) {
  // These names are compared with those in saved records and turned into flags by flagOf
  // ("includeHidden" gives --include-hidden), so renaming one would make existing records look
  // changed.
  util::OrderedJson j = util::OrderedJson::object();
  j["exclude"] = req.exclude;
  j["includeHidden"] = req.includeHidden;
  j["skipFileRegistration"] = req.skipFileRegistration;
  return j;
}

// The builds API's body and the choice of files together, as one object to compare; a record
// without the choice compares the body alone.
util::OrderedJson valuesOf(util::OrderedJson metadata, const util::OrderedJson& selection) {
  // The metadata is a copy, so merging the selection into it leaves the caller's record as it was.
  // On a shared key the selection's value wins.
  if (!metadata.is_object()) metadata = util::OrderedJson::object();
  if (selection.is_object()) {
    for (const auto& [key, value] : selection.items()) metadata[key] = value;
  }
  return metadata;
}

}  // namespace

std::vector<std::string> resumeValueChanges(const BuildRecord& record,
                                            const CompleteUploadRequest& request) {
  // The request goes through the same conversion as at the build's creation, so equal input gives
  // equal JSON. When the record has no selection, the request's is left out as well, or its three
  // keys would all be reported as changes.
  const util::OrderedJson given =
      valuesOf(builds::toJson(builds::uploadRequestOf(request)),
               record.selection.is_null() ? util::OrderedJson() : selectionOf(request));
  return metadataChanges(valuesOf(record.metadata, record.selection), given);
}

CompleteUploadService::CompleteUploadService(std::shared_ptr<platform::BuildsService> buildsService,
                                             std::shared_ptr<FileUploader> fileUploader,
                                             std::shared_ptr<platform::Client> cloudBuildsClient,
                                             std::vector<std::string> ownPaths)
    : buildsService_(std::move(buildsService)),
      fileUploader_(std::move(fileUploader)),
      ownPaths_(std::move(ownPaths)),
      cloudBuilds_(std::move(cloudBuildsClient)) {}

std::string buildBasePath(const std::string& localDirectory) {
  return builds::deriveBasePath(localDirectory);
}

// An empty list gives 0, as happens when a continued upload has every file stored already.
int64_t CompleteUploadService::calculateTotalSize(const std::vector<UploadFile>& files) {
  int64_t total = 0;
  for (const auto& f : files) total += f.size;
  return total;
}

// Hands back the cause unchanged. A failure to mark the build is only announced, so it cannot hide
// the error that ended the upload.
util::Error CompleteUploadService::abandonBuild(const std::string& buildID, util::Error cause) {
  if (auto marked = markUploadFailed(buildID); !marked) {
    say({.step = UploadStep::MarkingFailedFailed, .error = &marked.error()});
  }
  return cause;
}

util::Result<CompleteUploadResponse> CompleteUploadService::completeUpload(
    const CompleteUploadRequest& req) {
  upload::Narration log(fileUploader_->observer());
  say({UploadStep::Started});
  log.debug("Local directory: {}", util::terminalSafe(req.localDirectory));
  log.debug("Game ID: {}", util::terminalSafe(req.gameVersionID));
  log.debug("Executable path: {}", util::terminalSafe(req.execPath));
  log.debug("Game version: {}", util::terminalSafe(req.gameVersion));
  log.debug("SDK version: {}", util::terminalSafe(req.sdkVersion));
  log.debug("Changes description: {}", util::terminalSafe(req.changesDescription));
  say({UploadStep::DetailsDone});

  // An interruption cuts the platform calls in flight and ends the waits between their tries
  // (the uploader's own client was given it when the uploader was made).
  const util::Interruption* interruption = fileUploader_->interruption();
  // Null when the uploader has no interruption, in which case interruptedBeforeTransfer lets the
  // upload go on every time.
  const std::atomic<bool>* stop = interruption ? &interruption->stopping : nullptr;
  buildsService_->client().setInterruption(stop);
  cloudBuilds_.client().setInterruption(stop);
  // Before the first transfer nothing is stored: an interrupted build is marked failed, as
  // there is nothing for a later run to continue.
  auto interruptedBeforeTransfer = [&](const std::string& buildID,
                                       size_t files = 0) -> std::optional<util::Error> {
    // No value means go on. Callers return the error otherwise, with the build already dealt with.
    if (stop == nullptr || !stop->load()) return std::nullopt;
    // The stop flag is already set at this point, so the mark has to be sent as a call that the
    // flag does not cut.
    auto marked = markUploadFailed(buildID, Interrupted::yes);
    if (!marked) say({.step = UploadStep::MarkingFailedFailed, .error = &marked.error()});
    // The attached details carry the number of files, 0 before the checksums are done, and whether
    // the platform took the mark, so the caller can report both.
    return util::Error::wrap(
        "upload interrupted before any file was sent", util::ErrInterrupted,
        std::make_shared<AbandonedUpload>(static_cast<int64_t>(files), marked.has_value()));
  };

  if (auto dir = prepareStateDir()) {
    stateDir_ = *dir;
  } else {
    // An empty path stands for no state directory in the rest of the run. Clearing it also drops a
    // path left by an earlier call on this object.
    stateDir_.clear();
    fileUploader_->observer().note(
        logger::Level::Warning,
        fmt::format("{}; the upload goes on without them (an interrupted upload "
                    "starts its files again)",
                    util::terminalSafe(dir.error().message())));
  }
  // Runs before the search for a record, so an upload whose state has just been removed for its
  // age is not found and cannot be continued.
  const int64_t removed = removeOldStates(stateDir_);
  log.debug("Removed {} state files older than 30 days", removed);
  // Naming a build is enough to ask for a continuation, even without the resume flag.
  if (req.resume || !req.resumeBuildID.empty()) {
    auto found =
        findBuildRecord(stateDir_, req.localDirectory, req.gameVersionID, req.resumeBuildID);
    if (found) {
      // Records keep the folder in absolute form, so the request's is made absolute before
      // comparing. The check also holds for a build named by its ID, which could otherwise be
      // continued from the wrong folder or game.
      const std::string folder = absoluteFolder(req.localDirectory);
      if (found->gameID != req.gameVersionID || found->localDirectory != folder) {
        return util::fail(util::errorf(
            "failed to resume build {}: it is an upload of {} for game {}, not of {} for game {}",
            util::terminalSafe(found->buildID), util::terminalSafe(found->localDirectory),
            util::terminalSafe(found->gameID), util::terminalSafe(folder),
            util::terminalSafe(req.gameVersionID)));
      }
      // The build keeps the values it was created with: a run that gives others is refused
      // rather than continued with them dropped without a word.
      if (auto changes = resumeValueChanges(*found, req); !changes.empty()) {
        return util::fail(util::errorf(
            "failed to resume build {}: this run gives other values than the upload it "
            "continues: {}; continue with the values the upload began with (the line that ended "
            "the earlier run gives them), or start a new upload without --resume",
            util::terminalSafe(found->buildID), fmt::join(changes, ", ")));
      }
      // Leaves before any build is created. The recorded file list is used as it stands, so files
      // added to the folder since then are not sent.
      return resumeUpload(std::move(*found));
    }
    // Finding no record is not an error: the observer is told, and the run carries on as a new
    // upload.
    fileUploader_->observer().nothingToResume(absoluteFolder(req.localDirectory));
  }

  // This one value is sent to the builds API, supplies the base path and is saved in the record,
  // so a later run compares against what the build was really created with.
  const builds::UploadRequest metadata = builds::uploadRequestOf(req);
  say({UploadStep::CreatingBuild});
  log.debug("Build metadata: {}", builds::describe(metadata));

  // Parsed before the walk and the creation, so a bad pattern ends the run with no build to mark.
  auto exclude = util::GlobSet::parse(req.exclude);
  if (!exclude) return util::fail(util::errorf("invalid exclude pattern: {}", exclude.error()));
  // The one walk of the folder, before the build exists: whatever it refuses leaves no build.
  auto listed = listBuildFiles(req.localDirectory, ScanRules{.exclude = *exclude,
                                                             .includeHidden = req.includeHidden,
                                                             .ownPaths = ownPaths_,
                                                             .statePaths = stateDirCandidates()});
  if (!listed) return util::fail(listed.error());
  // A reference into the listing, not a copy: the checksum step works on it, and its files are
  // later moved into the record.
  DirectoryScan& scan = *listed;
  auto created = buildsService_->upload(metadata);
  if (!created) return util::fail(util::errorf("failed to create build: {}", created.error()));
  const std::string buildID = created->buildID;
  // The one check of the build ID; one that would put control characters on the terminal is
  // refused before it is shown.
  auto checked = validateBuildId(buildID);
  if (!checked && util::hasControlCharacter(buildID)) {
    return util::fail(util::errorf("invalid build ID received: {}", checked.error()));
  }
  say({.step = UploadStep::BuildCreated, .buildID = buildID});
  // An ID that is malformed but printable, such as "undefined", is announced above before it is
  // refused here.
  if (!checked) return util::fail(util::errorf("invalid build ID received: {}", checked.error()));

  const UploadTarget target{buildID, metadata.basePath};
  const std::string& basePath = target.basePath;
  log.debug("Setting build base path to: {}", util::terminalSafe(basePath));

  // The first check for an interruption once a build exists. From here on, leaving early also
  // means marking that build as failed.
  if (auto stopped = interruptedBeforeTransfer(buildID)) return util::fail(*stopped);
  say({UploadStep::Scanning});
  // Has to precede the registration, which sends each file's checksum to the platform.
  if (auto summed = checksumFiles(scan, fileUploader_->observer()); !summed)
    return util::fail(abandonBuild(buildID, summed.error()));
  // Points into the scan and is good until the files are moved into the record below. Counts and
  // sizes are therefore taken before that.
  std::vector<UploadFile>* files = &scan.files;
  if (auto stopped = interruptedBeforeTransfer(buildID, files->size())) return util::fail(*stopped);

  // Skipping the registration reduces it to the executable's entry. The transfer still covers
  // every listed file.
  if (req.skipFileRegistration) {
    // Scanned paths start with the base path, so the executable's must too: base path "Game" and
    // executable "bin/game.exe" give "Game/bin/game.exe".
    const std::string execFile = basePath + "/" + req.execPath;
    say({.step = UploadStep::RegisteringExecutable, .path = execFile});
    // The entry keeps size 0 and an empty checksum unless a scanned file has exactly this path.
    platform::BuildFileEntry entry{execFile, 0, ""};
    for (const auto& f : *files) {
      if (f.relativePath == execFile) {
        entry.size = f.size;
        entry.crc64nvme = f.crc64nvme;
        break;
      }
    }
    if (auto s = registerBuildFiles(buildID, {entry}); !s) {
      // An interruption can make the registration itself fail, so it is looked for first. Treated
      // as an ordinary failure, it would lose its own error and the mark that still gets through
      // after a stop.
      if (auto stopped = interruptedBeforeTransfer(buildID, files->size()))
        return util::fail(*stopped);
      return util::fail(
          abandonBuild(buildID, util::errorf("failed to register executable file: {}", s.error())));
    }
    say({UploadStep::ExecutableRegistered});
  } else {
    say({UploadStep::RegisteringFiles});
    std::vector<platform::BuildFileEntry> entries;
    entries.reserve(files->size());
    for (const auto& f : *files) entries.push_back({f.relativePath, f.size, f.crc64nvme});
    if (auto s = registerBuildFiles(buildID, entries); !s) {
      // As for the executable, an interruption is told apart from a real failure before the build
      // is abandoned.
      if (auto stopped = interruptedBeforeTransfer(buildID, files->size()))
        return util::fail(*stopped);
      return util::fail(
          abandonBuild(buildID, util::errorf("failed to register build files: {}", s.error())));
    }
    say({.step = UploadStep::RegistrationDone, .files = static_cast<int64_t>(entries.size())});
  }

  const int64_t totalSize = calculateTotalSize(*files);
  say({.step = UploadStep::FilesFound,
       .files = static_cast<int64_t>(files->size()),
       .bytes = totalSize});
  fileUploader_->debugUploadInfo(*files, buildID);

  // The build's part of the state reaches the disk before the first transfer, so even a run
  // killed at once can be continued.
  BuildRecord record{buildID,
                     req.gameVersionID,
                     absoluteFolder(req.localDirectory),
                     basePath,
                     builds::toJson(metadata),
                     selectionOf(req),
                     false,
                     std::chrono::system_clock::now(),
                     std::move(*files)};
  // Without a saved record the upload can still succeed; only continuing it later is lost, hence a
  // debug line and no error.
  if (auto saved = saveBuildRecord(stateDir_, record); !saved) {
    log.debug("Could not save the upload's state: {}", saved.error().message());
  }
  // The empty replay lists nothing as stored, so every file is pending.
  auto response = transferAndFinish(record, JournalReplay{}, /*resumed=*/false);
  // Set only here, because a continued upload does not walk the folder and has no such count.
  if (response) response->hiddenSkipped = static_cast<int64_t>(hiddenSkipped(scan));
  return response;
}

util::Result<CompleteUploadResponse> CompleteUploadService::resumeUpload(BuildRecord record) {
  upload::Narration log(fileUploader_->observer());
  // Read before transferAndFinish opens the same journal for this run's own entries.
  const JournalReplay earlier = replayJournal(journalPath(stateDir_, record.buildID));
  int64_t storedFiles = 0;
  int64_t storedBytes = 0;
  for (const UploadFile& f : record.files) {
    // Counting goes over the record's files, so a journal entry for a path outside the record adds
    // nothing.
    if (!earlier.stored.contains(f.relativePath)) continue;
    ++storedFiles;
    storedBytes += f.size;
  }
  fileUploader_->observer().resumeStarted(
      {record.buildID, storedFiles, static_cast<int64_t>(record.files.size()), storedBytes});
  // What was registered must still be what is on disk: a file that changed would arrive with
  // another size or checksum than the build expects. Nothing is sent until every file checks.
  for (const UploadFile& f : record.files) {
    // Files already stored are checked as well as pending ones. Only size and modification time
    // are compared, not content, so a file that was rewritten with the same bytes is refused too.
    // With 1000 bytes recorded and 900 on disk, the reason is "its size is 900 bytes instead of
    // 1000".
    auto now = util::statPath(f.localPath);
    std::string change;
    if (!now) {
      change = now.error().message();
    } else if (now->size != f.size) {
      change = fmt::format("its size is {} bytes instead of {}", now->size, f.size);
    } else if (now->modifiedNs != f.modifiedNs) {
      change = "it was modified since the upload began";
    }
    if (!change.empty()) {
      // The build is not marked failed and its state stays, so the upload can still be continued
      // if the file is put back with its recorded size and time.
      return util::fail(util::errorf(
          "failed to resume build {}: {} changed ({}); start a new upload without --resume",
          util::terminalSafe(record.buildID), util::terminalSafe(f.relativePath), change));
    }
  }
  auto response = transferAndFinish(record, earlier, /*resumed=*/true);
  if (!response) return response;
  // The response counts only what this run sent; these two fields add what earlier runs had
  // stored.
  response->filesAlreadyStored = storedFiles;
  response->bytesAlreadyStored = storedBytes;
  return response;
}

util::Result<CompleteUploadResponse> CompleteUploadService::transferAndFinish(
    BuildRecord& record, const JournalReplay& earlier, bool resumed) {
  upload::Narration log(fileUploader_->observer());
  const std::string& buildID = record.buildID;
  std::vector<UploadFile> pending;
  int64_t stored = 0;
  for (const UploadFile& f : record.files) {
    // Splits the record by the journal: with 10 files recorded and 4 of them journaled, stored is
    // 4 and the other 6 are pending.
    if (earlier.stored.contains(f.relativePath)) {
      ++stored;
    } else {
      pending.push_back(f);
    }
  }
  const int64_t total = static_cast<int64_t>(record.files.size());
  const int64_t pendingSize = calculateTotalSize(pending);
  // A build an earlier run marked failed may be refused by the platform when it is continued.
  const bool markedFailedBefore = record.markedFailed;
  // Works from the copy of markedFailed taken above, because the failure path below sets the
  // record's own flag before calling this. Reading the record instead would add the hint to a
  // build that this very run marked.
  auto refusedAfterFailure = [&](util::Error cause) {
    if (!markedFailedBefore) return cause;
    return util::errorf(
        "{}; the platform may refuse to continue build {}, which was marked failed: start a new "
        "upload without --resume",
        cause, util::terminalSafe(buildID));
  };

  UploadJournal journal(journalPath(stateDir_, buildID));
  // Stays quiet without a state directory, since completeUpload has already warned about that.
  if (!journal.writable() && !stateDir_.empty())
    log.debug("Could not open the upload's journal in {}", stateDir_);
  say({UploadStep::StartingTransfer});
  const UploadTarget target{buildID, record.basePath};
  auto start = std::chrono::steady_clock::now();
  // The driver is given pointers, so the journal and the replay must both outlive the run.
  UploadDriver driver(*fileUploader_, {&journal, &earlier});
  auto sent = driver.run(pending, target);
  journal.close();  // every line on the disk before the build is marked
  if (auto& s = sent; !s) {
    // Adds this run's files to the earlier ones: 4 stored before and 3 now are reported as 7 of
    // 10.
    const int64_t storedNow = stored + journal.filesStored();
    // Both the detail and the wrapped ErrInterrupted are required; an error with only one of them
    // is handled as a failed transfer. This path keeps the record and the journal for the next
    // run.
    if (const auto* stopped = s.error().find<UploadInterrupted>();
        stopped != nullptr && s.error().is(util::ErrInterrupted)) {
      // An interrupted build is left uploading: a later run continues it.
      return util::fail(util::Error::wrap(
          fmt::format("failed to upload files: {}", s.error().message()), s.error(),
          std::make_shared<UnfinishedUpload>(buildID, storedNow, total)));
    }
    say({.step = UploadStep::TransferFailed, .error = &s.error()});
    auto marked = markUploadFailed(buildID);
    if (!marked) say({.step = UploadStep::MarkingFailedFailed, .error = &marked.error()});
    // Once set, the flag stays set, even if this run's mark did not get through. Saving it lets a
    // later run explain why the platform might refuse the build.
    record.markedFailed = record.markedFailed || marked.has_value();
    (void)saveBuildRecord(stateDir_, record);
    auto cause = refusedAfterFailure(util::errorf("failed to upload files: {}", s.error()));
    // The wrapped error carries the build ID and the counts, so the caller can tell how far the
    // upload came.
    return util::fail(util::Error::wrap(
        cause.message(), cause, std::make_shared<UnfinishedUpload>(buildID, storedNow, total)));
  }
  auto uploadTime = std::chrono::steady_clock::now() - start;

  say({UploadStep::MarkingComplete});
  if (auto s = markUploadComplete(buildID); !s) {
    // An interruption goes back as it is, without the hint about a refusal. On both error paths
    // the state stays on disk, so a later run can skip the journaled files and try the mark again.
    if (s.error().is(util::ErrInterrupted)) return util::fail(s.error());
    return util::fail(refusedAfterFailure(util::errorf(
        "failed to mark upload as complete: {}; every file of build {} is stored, only the mark "
        "of the upload as done is missing",
        s.error(), util::terminalSafe(buildID))));
  }
  // Must follow the accepted mark: removed any earlier, a failed mark would leave nothing to
  // continue from.
  removeBuildState(stateDir_, buildID);

  say({.step = UploadStep::Finished,
       .buildID = buildID,
       .files = static_cast<int64_t>(pending.size()),
       .bytes = pendingSize,
       .time = std::chrono::duration_cast<std::chrono::nanoseconds>(uploadTime)});
  // Files, bytes and time cover this run's transfer alone; the time stops before the build is
  // marked complete.
  CompleteUploadResponse response{buildID, static_cast<int64_t>(pending.size()), pendingSize,
                                  std::chrono::duration_cast<std::chrono::nanoseconds>(uploadTime)};
  response.resumed = resumed;
  return response;
}

util::Status CompleteUploadService::registerBuildFiles(
    const std::string& buildID, const std::vector<platform::BuildFileEntry>& entries) {
  upload::Narration(fileUploader_->observer())
      .debug("Registering {} build files for build: {}", entries.size(),
             util::terminalSafe(buildID));
  // The error is passed on without added text, because the caller knows whether the executable or
  // the whole list was being registered, and it also decides about marking the build.
  if (auto s = cloudBuilds_.registerBuildFiles(buildID, entries); !s) return s;
  say({.step = UploadStep::FilesRegistered,
       .buildID = buildID,
       .files = static_cast<int64_t>(entries.size())});
  return {};
}

util::Status CompleteUploadService::markUploadComplete(const std::string& buildID) {
  upload::Narration(fileUploader_->observer())
      .debug("Marking upload as complete for build: {}", util::terminalSafe(buildID));
  // The stop flag set on this client can cut the call, which is why transferAndFinish checks the
  // returned error for ErrInterrupted.
  if (auto s = cloudBuilds_.uploadDone(buildID); !s) return s;
  say({.step = UploadStep::MarkedComplete, .buildID = buildID});
  return {};
}

util::Status CompleteUploadService::markUploadFailed(const std::string& buildID,
                                                     Interrupted interrupted) {
  upload::Narration(fileUploader_->observer())
      .debug("Marking upload as failed for build: {}", util::terminalSafe(buildID));
  // After an interruption the mark is sent all the same, within a short limit of its own.
  platform::CallOptions options;
  if (interrupted == Interrupted::yes) {
    // With the stop flag already set, a cancellable call would end before the platform learned of
    // the failure.
    options.cancellable = false;
    // Bounds the retries, since the user is waiting for the program to end. At 10 seconds and with
    // quick answers, tries start at about 0, 1, 3 and 7 seconds; the fifth, due at about 15, falls
    // past the limit.
    options.deadline = http::Clock::now() + util::scaledLimit(std::chrono::seconds(10));
  }
  // Returned without an announcement, leaving the callers to report that the mark failed beside
  // their own error.
  if (auto s = cloudBuilds_.uploadFailed(buildID, options); !s) return s;
  say({.step = UploadStep::MarkedFailed, .buildID = buildID});
  return {};
}

}  // namespace orvak::upload
