#pragma once
// What the driver asks of the transfer of one file, and the limits both keep to. FileUploader
// is the transfer of a run; the driver's tests give scripted ones, so its policy is tested
// without a network. The transfer never calls back into the driver.

#include <chrono>
#include <cstdint>
#include <memory>

#include "upload/attempt_loop.hpp"
#include "upload/multipart_plan.hpp"
#include "upload/multipart_progress.hpp"
#include "upload/observer.hpp"
#include "upload/upload_file.hpp"
#include "upload/upload_target.hpp"
#include "util/error.hpp"
#include "util/time_scale.hpp"

namespace orvak::upload {

// Time limits of the engine; tests shorten them.
struct UploadTimeouts {
  std::chrono::milliseconds storageExchange{
      util::scaledLimit(std::chrono::minutes(30))};  // one storage request
  std::chrono::milliseconds file{
      util::scaledLimit(std::chrono::minutes(30))};  // one file sent on the calling thread
  std::chrono::milliseconds directory{
      util::scaledLimit(std::chrono::hours(3))};  // a whole directory
  std::chrono::milliseconds retryBackoff{
      util::scaledWait(std::chrono::seconds(2))};  // unit of the retry wait
  std::chrono::milliseconds progressInterval{
      util::scaledLimit(std::chrono::seconds(2))};  // progress lines
  std::chrono::milliseconds partRetryBackoff{
      util::scaledWait(std::chrono::seconds(1))};  // unit of a part's retry wait
};

// Sizes and counts of the engine; tests make them small, so multipart paths run on kilobytes.
struct UploadLimits {
  int64_t singleRequestMax = kMultipartThreshold;  // larger files go in parts
  int64_t minPartSize = kMinPartSize;  // the part size until a file needs more than 9,999 parts
  int partsInFlight = 5;               // parts of one file in transfer at a time
  int workers = 32;                    // files in flight on the pool
  int maxAttempts = 3;                 // attempts per file
};

class FileTransfer {
 public:
  virtual ~FileTransfer() = default;
  // A loop for the first attempts at many files at once on one thread (attempt_loop.hpp), with
  // up to `filesAtOnce` in flight, and the files it takes; none: every attempt runs on a thread
  // of its own.
  virtual std::unique_ptr<AttemptLoop> makeAttemptLoop(size_t filesAtOnce) {
    (void)filesAtOnce;
    return nullptr;
  }
  virtual bool loopTakes(const UploadFile& file) const {
    (void)file;
    return false;
  }
  // One attempt at one file. With a progress record, a multipart file continues the upload the
  // record holds (when it has one) and leaves its own progress in it.
  virtual util::Status uploadFile(const UploadFile& file, const UploadTarget& target,
                                  MultipartProgress* progress = nullptr) = 0;
  // Whether the run was interrupted: no new file, attempt or part starts.
  virtual bool stopRequested() const = 0;
  virtual const UploadLimits& limits() const = 0;
  virtual const UploadTimeouts& timeouts() const = 0;
  virtual UploadObserver& observer() const = 0;
};

}  // namespace orvak::upload
