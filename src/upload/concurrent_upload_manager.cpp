/*
 * Sends a list of files in parallel, one pool task per file, and keeps a saved state for each as
 * it goes. uploadDirectoryConcurrent sets one deadline, lists the states left by earlier runs,
 * queues the tasks and waits for them while a monitor thread reports progress. Each task runs from
 * uploadFileWithRecovery, which looks for an earlier state, through startNewUpload, which decides
 * the file's final state, to the attempts in uploadFileWithRetry. The workers share the uploader,
 * its observer, the state writer and the count of finished files, so observer calls come from
 * several threads at once. The pool must stop before the state writer goes away.
 */
#include "upload/concurrent_upload_manager.hpp"

#include <condition_variable>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "logger/logger.hpp"
#include "util/text.hpp"

namespace orvak::upload {
namespace {

// Wall-clock time, because these stamps go into the saved state and must mean something to a later
// run. The deadlines below use steady_clock instead, which a change of the system time does not
// move.
util::SystemTime now() {
  return std::chrono::system_clock::now();
}

// The state file keeps where a multipart file's upload got to: its upload ID and the parts done.
void recordProgress(UploadState& state, const MultipartProgress& progress) {
  state.uploadID = progress.uploadID;
  state.totalParts = progress.totalParts;
  // back() below needs a non-empty list, so an upload without finished parts resets both fields,
  // which also clears what an earlier attempt recorded.
  if (progress.parts.empty()) {
    state.completedParts.reset();
    state.lastPart = 0;
  } else {
    state.completedParts = progress.doneNumbers();
    state.lastPart = state.completedParts->back();
  }
}

}  // namespace

ConcurrentUploadManager::ConcurrentUploadManager(std::shared_ptr<FileUploader> uploader)
    : uploader_(std::move(uploader)) {
  // Having no state directory does not fail construction. The reason is kept and reported as a
  // warning once an upload starts, and config_.stateDir stays empty.
  if (auto dir = prepareStateDir()) {
    config_.stateDir = *dir;
  } else {
    stateDirProblem_ = dir.error().message();
  }
  config_.maxConcurrentUploads = uploader_->limits().workers;
  config_.retryBackoff = uploader_->timeouts().retryBackoff;
  config_.overallTimeout = uploader_->timeouts().directory;
  config_.progressInterval = uploader_->timeouts().progressInterval;
  // Made last, since it takes the directory chosen above.
  states_ = std::make_unique<StateWriter>(config_.stateDir);
}

ConcurrentUploadManager::~ConcurrentUploadManager() {
  close();
  states_.reset();  // after the workers: writes what they handed over last
}

// The pool exists only once an upload has got past its first checks, so closing an unused manager
// does nothing.
void ConcurrentUploadManager::close() {
  if (pool_) pool_->stopAndWait();
}

util::Status ConcurrentUploadManager::uploadDirectoryConcurrent(
    const std::vector<UploadFile>& files, const UploadTarget& target) {
  if (files.empty()) return util::fail(util::Error("no files to upload"));
  if (!stateDirProblem_.empty()) {
    observer().note(logger::Level::Warning,
                    fmt::format("{}; the upload goes on without them (an interrupted upload "
                                "starts its files again)",
                                util::terminalSafe(stateDirProblem_)));
  }
  // Old states go before the listing is used, so a state past 30 days (24 * 30 = 720 hours) is not
  // picked up again. The names are lowercased here because the lookup in uploadFileWithRecovery
  // lowercases its own.
  std::unordered_set<std::string> kept;
  const int64_t removed = removeOldStates(config_.stateDir, std::chrono::hours(24 * 30), &kept);
  knownStates_.clear();
  for (const auto& name : kept) knownStates_.insert(util::asciiLower(name));
  if (observer().wantsDebug()) {
    observer().note(logger::Level::Debug,
                    fmt::format("Removed {} state files older than 30 days", removed));
  }
  int64_t bytes = 0;
  for (const auto& f : files) bytes += f.size;
  observer().transferStarted(
      {upload::TransferMode::Concurrent, files.size(), bytes, config_.maxConcurrentUploads});
  // One instant serves the pool, the storage requests and the monitor, so all three stop by the
  // same time.
  auto deadline = std::chrono::steady_clock::now() + config_.overallTimeout;
  pool_ = std::make_unique<util::WorkerPool>(static_cast<size_t>(config_.maxConcurrentUploads),
                                             deadline);
  util::TaskGroup group = pool_->makeGroup();
  // No storage request outlives the directory's deadline.
  UploadTarget bounded = target;
  // The earlier of the two wins: a target that already has a tighter deadline keeps it.
  bounded.deadline = std::min(target.deadline, deadline);
  for (const auto& file : files) {
    // The file is captured by reference into the caller's list, which is sound because
    // group.wait() below returns before this function does. The bounded target is copied into each
    // task.
    group.submit([this, &file, bounded] { return uploadFileWithRecovery(file, bounded); });
  }

  // The progress monitor runs until the deadline passes or the wait below is over.
  std::mutex monitorMu;
  std::condition_variable monitorWake;
  bool released = false;  // guarded by monitorMu
  std::thread monitor([&] {
    std::unique_lock lock(monitorMu);
    while (!released && std::chrono::steady_clock::now() < deadline) {
      // The wake-up is capped at the deadline. With a 2-second interval and half a second left,
      // the monitor wakes after half a second, prints nothing and ends.
      auto next = std::min(deadline, std::chrono::steady_clock::now() + config_.progressInterval);
      if (monitorWake.wait_until(lock, next, [&] { return released; })) break;
      if (std::chrono::steady_clock::now() < deadline) displayProgress();
    }
  });
  util::Status result = group.wait();
  {
    // Set under the mutex so that the monitor cannot check the flag, miss the notification and
    // then sleep a full interval. The join must come before returning, as the thread uses this
    // function's locals by reference.
    std::lock_guard lock(monitorMu);
    released = true;
  }
  monitorWake.notify_all();
  monitor.join();
  states_->flush();  // every file's last state is on disk before the outcome is known

  // An interrupted run started no file since; the files still running were let finish or cut.
  if (!result && uploader_->stopRequested()) {
    return util::fail(uploadInterrupted(filesDone_.load(), static_cast<int64_t>(files.size())));
  }
  // A stop requested too late to make any file fail passes both checks, and the list counts as
  // transferred.
  if (!result) return util::fail(util::errorf("concurrent upload failed: {}", result.error()));
  observer().transferDone(files.size());
  return {};
}

util::Status ConcurrentUploadManager::uploadFileWithRecovery(const UploadFile& file,
                                                             const UploadTarget& target) {
  // A task that begins after a stop request ends here, before it reports a start or touches a
  // saved state.
  if (uploader_->stopRequested()) return util::fail(util::ErrInterrupted);
  observer().fileStarted(file, 0, 0);
  // Most files have no state yet; looking them up in the listing made at the start spares each
  // one a failed open in the state directory.
  std::optional<UploadState> state;
  // (Names compare without case: where the file system ignores it, the open would find it.)
  if (knownStates_.contains(util::asciiLower(stateFileName(file.localPath, target.buildId)))) {
    state = loadUploadState(config_.stateDir, file.localPath, target.buildId);
  }
  // Only a state still "uploading" with an upload ID takes this branch. A "failed" or "completed"
  // one, or one without an ID, goes on to startNewUpload, so its file goes through the attempts
  // again.
  if (state && state->status == "uploading" && !state->uploadID.empty()) {
    observer().note(logger::Level::Progress, fmt::format("Resuming upload for {} (Upload ID: {})",
                                                         util::terminalSafe(file.relativePath),
                                                         util::terminalSafe(state->uploadID)));
    return resumeMultipartUpload(file, target, std::move(*state));
  }
  return startNewUpload(file, target, std::move(state));
}

util::Status ConcurrentUploadManager::resumeMultipartUpload(const UploadFile& file,
                                                            const UploadTarget& target,
                                                            UploadState state) {
  observer().note(logger::Level::Warning,
                  fmt::format("Resume not yet implemented for {}, starting fresh",
                              util::terminalSafe(file.relativePath)));
  state.status = "uploading";
  state.uploadID.clear();
  state.completedParts.reset();
  state.failedParts.reset();
  state.lastError.clear();
  states_->save(state);
  return startNewUpload(file, target, std::move(state));
}

util::Status ConcurrentUploadManager::startNewUpload(const UploadFile& file,
                                                     const UploadTarget& target,
                                                     std::optional<UploadState> loaded) {
  UploadState state;
  if (loaded) {
    state = std::move(*loaded);  // keeps startedAt and retryCount
  } else {
    state.filePath = file.localPath;
    state.buildID = target.buildId;
    state.startedAt = now();
  }
  state.status = "uploading";
  state.lastActivity = now();
  // Saved before the first attempt, so a run cut off in mid-transfer still leaves a state that
  // says "uploading".
  states_->save(state);

  auto attempts = uploadFileWithRetry(file, target, state);
  if (!attempts) {
    if (uploader_->stopRequested()) {
      // Stopped, not failed for good: the state stays that of an upload in progress.
      state.lastError = attempts.error().message();
      state.lastActivity = now();
      states_->save(state);
      return util::fail(attempts.error());
    }
    state.status = "failed";
    state.lastError = attempts.error().message();
    state.retryCount += 1;
    states_->save(state);
    auto failure =
        util::errorf("failed to upload {} after {} retries: {}",
                     util::terminalSafe(file.relativePath), state.retryCount, attempts.error());
    observer().fileFailed(file, 0, 0, failure);
    return util::fail(std::move(failure));
  }
  state.status = "completed";
  state.lastActivity = now();
  states_->save(state);
  // Counts successes only; an interrupted run reports this number against the length of the list.
  ++filesDone_;
  observer().fileDone(file, 0, 0, *attempts);
  return {};
}

// Gives back the number of the successful attempt, counted from 1. The state is updated in place,
// and the caller saves the final outcome.
util::Result<int> ConcurrentUploadManager::uploadFileWithRetry(const UploadFile& file,
                                                               const UploadTarget& target,
                                                               UploadState& state) {
  std::optional<util::Error> last;
  // A multipart file's later attempts continue the upload of the earlier ones.
  MultipartProgress progress;
  const bool multipart = uploader_->isMultipart(file);
  for (int attempt = 1; attempt <= config_.maxRetries; ++attempt) {
    // The first attempt skips this check, so an earlier error is always there to return.
    if (attempt > 1 && uploader_->stopRequested())
      return util::fail(*last);  // no new attempt once interrupted
    if (attempt > 1) {
      // The wait grows with the attempt number: with a unit of 2 seconds, the second attempt waits
      // 4 seconds and the third 6. It blocks this worker meanwhile.
      auto wait = attempt * config_.retryBackoff;
      observer().fileRetry(file, attempt, config_.maxRetries, wait);
      std::this_thread::sleep_for(wait);
    }
    auto s = uploader_->uploadFile(file, target, &progress);
    // Done before the result is looked at, so the parts a failed attempt finished are in the state
    // saved below.
    if (multipart) recordProgress(state, progress);
    if (s) return attempt;
    observer().attemptFailed(file, attempt, s.error());
    state.retryCount = attempt;
    state.lastError = s.error().message();
    state.lastActivity = now();
    states_->save(state);
    last = s.error();
  }
  return util::fail(util::errorf("upload failed after {} attempts for {}: {}", config_.maxRetries,
                                 util::terminalSafe(file.relativePath), *last));
}

void ConcurrentUploadManager::displayProgress() const {
  // Prints nothing while no worker is busy. The counters are read one after another as the workers
  // go on, so they need not add up exactly.
  if (!pool_ || pool_->runningWorkers() == 0) return;
  int64_t running = pool_->runningWorkers();
  int64_t submitted = pool_->submittedTasks();
  int64_t completed = pool_->completedTasks();
  observer().poolProgress({completed, submitted, running, pool_->waitingTasks()});
}

}  // namespace orvak::upload
