// Uploading every file of a scanned directory: one file (or none) sequentially under per-file
// and directory deadlines, two or more on the concurrent manager.

#include <condition_variable>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "logger/logger.hpp"
#include "upload/concurrent_upload_manager.hpp"
#include "upload/file_uploader.hpp"
#include "util/abandoned_work.hpp"
#include "util/deadline.hpp"
#include "util/text.hpp"

namespace orvak::upload {
namespace {

// The outcome of a file's worker: a slot for one outcome, so the worker never blocks when the
// driver has stopped waiting.
struct Outcome {
  std::mutex mu;
  std::condition_variable ready;
  std::optional<util::Status> status;  // guarded by mu
  bool abandoned = false;              // guarded by mu
};

}  // namespace

util::Status FileUploader::UploadDirectory(const std::vector<UploadFile>& files,
                                           const UploadTarget& target) {
  if (files.size() <= 1) return uploadDirectorySequential(files, target);
  return uploadDirectoryConcurrent(files, target);
}

util::Status FileUploader::uploadDirectoryConcurrent(const std::vector<UploadFile>& files,
                                                     const UploadTarget& target) {
  auto manager = NewConcurrentUploadManager(shared_from_this());
  auto result = manager->UploadDirectoryConcurrent(files, target);
  manager->Close();
  return result;
}

util::Status FileUploader::uploadDirectorySequential(const std::vector<UploadFile>& files,
                                                     const UploadTarget& target) {
  using SteadyClock = std::chrono::steady_clock;
  const size_t n = files.size();
  int64_t bytes = 0;
  for (const auto& f : files) bytes += f.Size;
  observer_.transferStarted({upload::TransferMode::Sequential, n, bytes, 1});
  if (observer_.wantsDebug())
    observer_.note(logger::Level::Debug, "Sequential mode - no concurrency");
  const auto directoryDeadline = SteadyClock::now() + timeouts_.directory;

  for (size_t i = 0; i < n; ++i) {
    const UploadFile& file = files[i];
    if (stopRequested())
      return util::fail(uploadInterrupted(static_cast<int64_t>(i), static_cast<int64_t>(n)));
    if (SteadyClock::now() >= directoryDeadline) {
      return util::fail(
          util::errorf("upload cancelled or timed out: {}", util::ErrDeadlineExceeded));
    }
    observer_.fileStarted(file, i + 1, n);
    const auto fileDeadline = std::min(SteadyClock::now() + timeouts_.file, directoryDeadline);

    // The file runs on a worker so the driver can stop waiting at the deadline; a worker left
    // behind ends by its own requests' deadlines and its outcome is dropped.
    auto outcome = std::make_shared<Outcome>();
    std::thread([self = shared_from_this(), file, target, outcome] {
      util::Status s = self->uploadFile(file, target);
      std::lock_guard lock(outcome->mu);
      outcome->status = std::move(s);
      if (outcome->abandoned) util::abandonedWorkEnded();
      outcome->ready.notify_all();
    }).detach();

    std::unique_lock lock(outcome->mu);
    if (!outcome->ready.wait_until(lock, fileDeadline,
                                   [&] { return outcome->status.has_value(); })) {
      outcome->abandoned = true;
      util::abandonedWorkStarted();
      lock.unlock();
      observer_.fileFailed(
          file, i + 1, n,
          util::errorf("upload timeout for {} after 30 minutes: {}",
                       util::terminalSafe(file.RelativePath), util::ErrDeadlineExceeded));
      return util::fail(util::errorf("upload timeout for {} after 30 minutes",
                                     util::terminalSafe(file.RelativePath)));
    }
    util::Status status = std::move(*outcome->status);
    lock.unlock();
    if (!status && stopRequested()) {
      return util::fail(uploadInterrupted(static_cast<int64_t>(i), static_cast<int64_t>(n)));
    }
    if (!status) {
      observer_.fileFailed(file, i + 1, n, status.error());
      return util::fail(util::errorf("failed to upload {}: {}",
                                     util::terminalSafe(file.RelativePath), status.error()));
    }
    observer_.fileDone(file, i + 1, n, 1);
  }
  observer_.transferDone(n);
  return {};
}

}  // namespace orvak::upload
