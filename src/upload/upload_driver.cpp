#include "upload/upload_driver.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "upload/upload_journal.hpp"
#include "util/deadline.hpp"
#include "util/interruption.hpp"
#include "util/text.hpp"

namespace orvak::upload {
namespace {

// Whether a file's failure is its deadline: passed, or cut a storage request as it came (the
// transport counts in whole milliseconds, so it may cut a little before).
bool fileTimedOut(const util::Error& error, std::chrono::steady_clock::time_point deadline) {
  const auto now = std::chrono::steady_clock::now();
  if (now >= deadline) return true;
  const auto* failure = error.find<http::TransportFailure>();
  return failure != nullptr && failure->kind == http::TransportFailure::Kind::DeadlinePassed &&
         deadline - now < std::chrono::seconds(1);
}

}  // namespace

MultipartProgress TransferRecord::progressOf(const UploadFile& file) const {
  MultipartProgress progress;
  if (earlier != nullptr) {
    if (auto it = earlier->multipart.find(file.relativePath); it != earlier->multipart.end())
      progress = it->second;
  }
  progress.journal = journal;
  return progress;
}

util::Error uploadInterrupted(int64_t filesDone, int64_t filesTotal) {
  return util::Error::wrap(
      fmt::format("upload interrupted: {} of {} files done", filesDone, filesTotal),
      util::ErrInterrupted, std::make_shared<UploadInterrupted>(filesDone, filesTotal));
}

UploadDriver::UploadDriver(FileTransfer& uploader, TransferRecord record)
    : uploader_(uploader), record_(record) {}

UploadDriver::~UploadDriver() {
  if (pool_) pool_->stopAndWait();
}

util::Status UploadDriver::run(const std::vector<UploadFile>& files, const UploadTarget& target) {
  if (files.size() > 1) return runConcurrent(files, target);
  return runSequential(files, target);
}

util::Status UploadDriver::runSequential(const std::vector<UploadFile>& files,
                                         const UploadTarget& target) {
  using SteadyClock = std::chrono::steady_clock;
  const size_t n = files.size();
  int64_t bytes = 0;
  for (const auto& f : files) bytes += f.size;
  observer().transferStarted({upload::TransferMode::Sequential, n, bytes, 1});
  if (observer().wantsDebug())
    observer().note(logger::Level::Debug, "Sequential mode - no concurrency");
  const auto directoryDeadline = SteadyClock::now() + uploader_.timeouts().directory;

  for (size_t i = 0; i < n; ++i) {
    const UploadFile& file = files[i];
    if (uploader_.stopRequested())
      return util::fail(uploadInterrupted(static_cast<int64_t>(i), static_cast<int64_t>(n)));
    if (SteadyClock::now() >= directoryDeadline) {
      return util::fail(
          util::errorf("upload cancelled or timed out: {}", util::ErrDeadlineExceeded));
    }
    observer().fileStarted(file, FileSlot::sequential(i + 1, n));
    const auto fileDeadline =
        std::min(SteadyClock::now() + uploader_.timeouts().file, directoryDeadline);

    // The file's deadline goes down to its storage requests, so every call returns by itself;
    // its attempts share it.
    UploadTarget bounded = target;
    bounded.deadline = std::min(target.deadline, fileDeadline);
    auto attempts = uploadFileWithRetry(file, bounded);
    if (!attempts && !uploader_.stopRequested() && fileTimedOut(attempts.error(), fileDeadline)) {
      observer().fileFailed(
          file, FileSlot::sequential(i + 1, n),
          util::errorf("upload timeout for {} after 30 minutes: {}",
                       util::terminalSafe(file.relativePath), util::ErrDeadlineExceeded));
      return util::fail(util::errorf("upload timeout for {} after 30 minutes",
                                     util::terminalSafe(file.relativePath)));
    }
    if (!attempts && uploader_.stopRequested()) {
      return util::fail(uploadInterrupted(static_cast<int64_t>(i), static_cast<int64_t>(n)));
    }
    if (!attempts) {
      observer().fileFailed(file, FileSlot::sequential(i + 1, n), attempts.error());
      return util::fail(util::errorf("failed to upload {}: {}",
                                     util::terminalSafe(file.relativePath), attempts.error()));
    }
    if (record_.journal != nullptr) record_.journal->fileStored(file);
    observer().fileDone(file, FileSlot::sequential(i + 1, n), *attempts);
  }
  observer().transferDone(n);
  return {};
}

util::Status UploadDriver::runConcurrent(const std::vector<UploadFile>& files,
                                         const UploadTarget& target) {
  const int workers = uploader_.limits().workers;
  int64_t bytes = 0;
  for (const auto& f : files) bytes += f.size;
  observer().transferStarted({upload::TransferMode::Concurrent, files.size(), bytes, workers});
  auto deadline = std::chrono::steady_clock::now() + uploader_.timeouts().directory;
  pool_ = std::make_unique<util::WorkerPool>(static_cast<size_t>(workers), deadline);
  util::TaskGroup group = pool_->makeGroup();
  // No storage request outlives the directory's deadline.
  UploadTarget bounded = target;
  bounded.deadline = std::min(target.deadline, deadline);
  for (const auto& file : files) {
    group.submit([this, &file, bounded] { return uploadOne(file, bounded); });
  }

  // The progress monitor runs until the deadline passes or the wait below is over.
  std::mutex monitorMu;
  std::condition_variable monitorWake;
  bool released = false;  // guarded by monitorMu
  std::thread monitor([&] {
    std::unique_lock lock(monitorMu);
    while (!released && std::chrono::steady_clock::now() < deadline) {
      auto next = std::min(
          deadline, std::chrono::steady_clock::now() + uploader_.timeouts().progressInterval);
      if (monitorWake.wait_until(lock, next, [&] { return released; })) break;
      if (std::chrono::steady_clock::now() < deadline) displayProgress();
    }
  });
  util::Status result = group.wait();
  {
    std::lock_guard lock(monitorMu);
    released = true;
  }
  monitorWake.notify_all();
  monitor.join();

  // An interrupted run started no file since; the files still running were let finish or cut.
  if (!result && uploader_.stopRequested()) {
    return util::fail(uploadInterrupted(filesDone_.load(), static_cast<int64_t>(files.size())));
  }
  if (!result) return util::fail(util::errorf("concurrent upload failed: {}", result.error()));
  observer().transferDone(files.size());
  return {};
}

util::Status UploadDriver::uploadOne(const UploadFile& file, const UploadTarget& target) {
  if (uploader_.stopRequested()) return util::fail(util::ErrInterrupted);
  observer().fileStarted(file, FileSlot::concurrent());
  auto attempts = uploadFileWithRetry(file, target);
  if (!attempts) {
    // Stopped, not failed for good: what the file got to stays in the journal.
    if (uploader_.stopRequested()) return util::fail(attempts.error());
    // The count is the attempts and one more, as this message has always said.
    auto failure = util::errorf("failed to upload {} after {} retries: {}",
                                util::terminalSafe(file.relativePath),
                                uploader_.limits().maxAttempts + 1, attempts.error());
    observer().fileFailed(file, FileSlot::concurrent(), failure);
    return util::fail(std::move(failure));
  }
  if (record_.journal != nullptr) record_.journal->fileStored(file);
  ++filesDone_;
  observer().fileDone(file, FileSlot::concurrent(), *attempts);
  return {};
}

util::Result<int> UploadDriver::uploadFileWithRetry(const UploadFile& file,
                                                    const UploadTarget& target) {
  const int maxAttempts = uploader_.limits().maxAttempts;
  std::optional<util::Error> last;
  // A multipart file's later attempts continue the upload of the earlier ones (and of an earlier
  // run's, when the journal had one).
  MultipartProgress progress = record_.progressOf(file);
  int attempt = 1;
  for (; attempt <= maxAttempts; ++attempt) {
    if (attempt > 1 && uploader_.stopRequested())
      return util::fail(*last);  // no new attempt once interrupted
    if (attempt > 1) {
      auto wait = attempt * uploader_.timeouts().retryBackoff;
      // No attempt starts that its deadline would cut before it began.
      if (std::chrono::steady_clock::now() + wait >= target.deadline) break;
      observer().fileRetry(file, attempt, maxAttempts, wait);
      if (!util::pauseUnlessStopped(wait, [this] { return uploader_.stopRequested(); }))
        return util::fail(*last);  // interrupted during the wait
    }
    auto s = uploader_.uploadFile(file, target, &progress);
    if (s) return attempt;
    observer().attemptFailed(file, attempt, s.error());
    last = s.error();
  }
  // The attempts made: all of them, or those before the one the deadline left out.
  return util::fail(util::errorf("upload failed after {} attempts for {}: {}", attempt - 1,
                                 util::terminalSafe(file.relativePath), *last));
}

void UploadDriver::displayProgress() const {
  if (!pool_ || pool_->runningWorkers() == 0) return;
  int64_t running = pool_->runningWorkers();
  int64_t submitted = pool_->submittedTasks();
  int64_t completed = pool_->completedTasks();
  observer().poolProgress({completed, submitted, running, pool_->waitingTasks()});
}

}  // namespace orvak::upload
