#pragma once
// The driver: the one place that decides how every file of a build is sent, whatever their
// number: in which mode, how many attempts with which waits, under which deadlines, and what goes
// into the build's journal. Every file gets up to `maxAttempts` attempts with a growing wait
// between them. A build of one file (or none) is sent on the calling thread, its attempts under
// one per-file deadline; two or more go on a pool of workers (32) under the directory's deadline,
// with a progress summary every 2 seconds while workers are busy. The first file that fails for
// good fails the whole list; files not started by then are not started. A multipart file starts
// from the progress an earlier run left in the journal.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "upload/file_transfer.hpp"
#include "upload/upload_target.hpp"
#include "util/worker_pool.hpp"

namespace orvak::upload {

class UploadJournal;
struct JournalReplay;

// Found in the chain of a list of files that stopped because the run was interrupted (which also
// holds util::ErrInterrupted): how many of the files were done by then.
struct UploadInterrupted final : util::ErrorDetail {
  UploadInterrupted(int64_t done, int64_t total) : filesDone(done), filesTotal(total) {}
  int64_t filesDone;
  int64_t filesTotal;
};

// "upload interrupted: 12 of 40 files done", wrapping util::ErrInterrupted.
util::Error uploadInterrupted(int64_t filesDone, int64_t filesTotal);

// Where the driver records what is stored (the build's journal) and what it continues from (the
// journal of earlier runs); either may be absent.
struct TransferRecord {
  UploadJournal* journal = nullptr;
  const JournalReplay* earlier = nullptr;
  // A multipart file's progress to start from: an earlier run's upload, recorded in the journal.
  MultipartProgress progressOf(const UploadFile& file) const;
};

class UploadDriver {
 public:
  // The workers, attempts, backoff unit and deadlines come from the uploader's limits and time
  // limits; the uploader and the record's journal must outlive the driver.
  explicit UploadDriver(FileTransfer& uploader, TransferRecord record = {});
  ~UploadDriver();
  UploadDriver(const UploadDriver&) = delete;
  UploadDriver& operator=(const UploadDriver&) = delete;

  // Every file of the list, in the mode its number calls for.
  util::Status run(const std::vector<UploadFile>& files, const UploadTarget& target);

 private:
  util::Status runSequential(const std::vector<UploadFile>& files, const UploadTarget& target);
  util::Status runConcurrent(const std::vector<UploadFile>& files, const UploadTarget& target);
  // One file on a worker: its attempts, then its report and journal line. With `firstAttempt`,
  // the file was started on an attempt loop, and its first attempt ends there.
  util::Status uploadOne(const UploadFile& file, const UploadTarget& target,
                         std::function<util::Status()> firstAttempt = {});
  // The attempt that succeeded; no attempt starts once the run is interrupted or when its wait
  // would reach the target's deadline.
  util::Result<int> uploadFileWithRetry(const UploadFile& file, const UploadTarget& target,
                                        std::function<util::Status()> firstAttempt = {});
  // A stored file's journal line, report and count.
  void fileStored(const UploadFile& file, const FileSlot& slot, int attempts);
  void displayProgress() const;

  // The files in flight at once in concurrent mode: a file takes a slot as it starts and gives
  // it back when it ended, on a worker or on an attempt loop. startFiles() starts the next files
  // of the list while slots are free (and none once a file failed, the run was interrupted or
  // the deadline passed); giveSlot() calls it, so whoever ends a file starts the next.
  void startFiles();
  void giveSlot();
  // The first failure of a file, which ends the starting of files.
  void noteFailure(const util::Error& error);
  upload::UploadObserver& observer() const { return uploader_.observer(); }

  FileTransfer& uploader_;
  TransferRecord record_;
  std::unique_ptr<util::WorkerPool>
      pool_;  // set before the monitor starts, never changed afterwards
  std::atomic<int64_t> filesDone_{0};

  std::mutex slotMu_;
  std::condition_variable runEnded_;  // every file that started has ended, and none starts
  const std::vector<UploadFile>* files_ = nullptr;
  std::chrono::steady_clock::time_point deadline_;
  std::function<void(const UploadFile&)> dispatch_;  // starts a file on a loop or a worker
  size_t next_ = 0;                                  // guarded by slotMu_: the next to start
  int64_t freeSlots_ = 0;                            // guarded by slotMu_
  std::optional<util::Error> firstFailure_;          // guarded by slotMu_
  std::atomic<int64_t> filesStarted_{0};             // took a slot
  std::atomic<int64_t> filesEnded_{0};               // gave it back
  std::atomic<int64_t> filesTotal_{0};
  std::atomic<bool> startsEnded_{false};  // no file starts any more
};

}  // namespace orvak::upload
