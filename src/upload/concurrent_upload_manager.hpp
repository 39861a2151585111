#pragma once
// Uploads a list of files on a pool of 32 workers under a three-hour deadline: up to three
// attempts per file with a growing wait, a state file per file, and a progress summary every
// 2 seconds while workers are busy. The first file that fails for good fails the whole list;
// files not started by then are not started.

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "upload/file_uploader.hpp"
#include "upload/state_writer.hpp"
#include "upload/upload_state.hpp"
#include "upload/upload_target.hpp"
#include "util/worker_pool.hpp"

namespace orvak::upload {

struct ConcurrentUploadConfig {
  int maxConcurrentUploads = 32;
  int maxRetries = 3;  // attempts per file, the first included
  std::chrono::milliseconds retryBackoff{std::chrono::seconds(2)};
  std::chrono::milliseconds overallTimeout{std::chrono::hours(3)};
  std::string stateDir;
  std::chrono::milliseconds progressInterval{std::chrono::seconds(2)};
};

class ConcurrentUploadManager {
 public:
  // Makes the state directory; the workers, the backoff unit and the deadline come from the
  // uploader's limits and time limits.
  explicit ConcurrentUploadManager(std::shared_ptr<FileUploader> uploader);
  ~ConcurrentUploadManager();

  util::Status uploadDirectoryConcurrent(const std::vector<UploadFile>& files,
                                         const UploadTarget& target);
  // Stops the pool, if one was made, and waits for its workers.
  void close();

  const ConcurrentUploadConfig& config() const { return config_; }

 private:
  util::Status uploadFileWithRecovery(const UploadFile& file, const UploadTarget& target);
  util::Status startNewUpload(const UploadFile& file, const UploadTarget& target,
                              std::optional<UploadState> state);
  // The attempt that succeeded.
  util::Result<int> uploadFileWithRetry(const UploadFile& file, const UploadTarget& target,
                                        UploadState& state);
  util::Status resumeMultipartUpload(const UploadFile& file, const UploadTarget& target,
                                     UploadState state);
  void displayProgress() const;
  upload::UploadObserver& observer() const { return uploader_->observer(); }

  ConcurrentUploadConfig config_;
  std::shared_ptr<FileUploader> uploader_;
  std::unique_ptr<util::WorkerPool>
      pool_;  // set before the monitor starts, never changed afterwards
  std::atomic<int64_t> filesDone_{0};
  std::string stateDirProblem_;          // why no folder holds the state files; empty when one does
  std::unique_ptr<StateWriter> states_;  // owns the state directory while the manager lives
  // The state files in the directory when the run started (after the old ones were removed);
  // filled before the workers start, only read by them.
  std::unordered_set<std::string> knownStates_;
};

}  // namespace orvak::upload
