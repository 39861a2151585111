// Uploading every file of a scanned directory: one file (or none) sequentially under per-file
// and directory deadlines (passed down to the storage requests), two or more on the concurrent
// manager.

#include <algorithm>

#include <fmt/format.h>

#include "logger/logger.hpp"
#include "upload/concurrent_upload_manager.hpp"
#include "upload/file_uploader.hpp"
#include "util/deadline.hpp"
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

util::Status FileUploader::uploadDirectory(const std::vector<UploadFile>& files,
                                           const UploadTarget& target) {
  if (files.size() > 1) {
    ConcurrentUploadManager manager(shared_from_this());
    auto result = manager.uploadDirectoryConcurrent(files, target);
    manager.close();
    return result;
  }
  using SteadyClock = std::chrono::steady_clock;
  const size_t n = files.size();
  int64_t bytes = 0;
  for (const auto& f : files) bytes += f.size;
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

    // The file's deadline goes down to its storage requests, so the call returns by itself.
    UploadTarget bounded = target;
    bounded.deadline = std::min(target.deadline, fileDeadline);
    util::Status status = uploadFile(file, bounded);
    if (!status && !stopRequested() && fileTimedOut(status.error(), fileDeadline)) {
      observer_.fileFailed(
          file, i + 1, n,
          util::errorf("upload timeout for {} after 30 minutes: {}",
                       util::terminalSafe(file.relativePath), util::ErrDeadlineExceeded));
      return util::fail(util::errorf("upload timeout for {} after 30 minutes",
                                     util::terminalSafe(file.relativePath)));
    }
    if (!status && stopRequested()) {
      return util::fail(uploadInterrupted(static_cast<int64_t>(i), static_cast<int64_t>(n)));
    }
    if (!status) {
      observer_.fileFailed(file, i + 1, n, status.error());
      return util::fail(util::errorf("failed to upload {}: {}",
                                     util::terminalSafe(file.relativePath), status.error()));
    }
    observer_.fileDone(file, i + 1, n, 1);
  }
  observer_.transferDone(n);
  return {};
}

}  // namespace orvak::upload
