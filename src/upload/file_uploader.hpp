#pragma once
// The file transfer engine: transfers files to object storage through presigned URLs (one request
// up to 100 MiB, multipart above), one by one or on the concurrent manager.
//
// The interruption is set before any transfer starts and only read while transfers run on many
// threads; everything else is immutable after construction.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "config/config.hpp"
#include "platform/client.hpp"
#include "platform/cloud_builds.hpp"
#include "upload/multipart_plan.hpp"
#include "upload/multipart_progress.hpp"
#include "upload/observer.hpp"
#include "upload/upload_file.hpp"
#include "upload/upload_target.hpp"
#include "util/error.hpp"
#include "util/glob.hpp"
#include "util/interruption.hpp"
#include "util/time_scale.hpp"

namespace orvak::upload {

// Time limits of the engine; tests shorten them.
struct UploadTimeouts {
  std::chrono::milliseconds storageExchange{
      util::scaledLimit(std::chrono::minutes(30))};  // one storage request
  std::chrono::milliseconds file{
      util::scaledLimit(std::chrono::minutes(30))};  // one file, sequential driver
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
  int workers = 32;                    // files in flight on the concurrent manager
};

using platform::CompletedPart;
using platform::MultipartUpload;

// Found in the chain of an upload that stopped because it was interrupted (which also holds
// util::ErrInterrupted): how many of the files were done, and whether the build was marked failed.
struct UploadInterrupted final : util::ErrorDetail {
  UploadInterrupted(int64_t done, int64_t total, bool marked = false)
      : filesDone(done), filesTotal(total), buildMarkedFailed(marked) {}
  int64_t filesDone;
  int64_t filesTotal;
  bool buildMarkedFailed;
};

// "upload interrupted: 12 of 40 files done", wrapping util::ErrInterrupted.
util::Error uploadInterrupted(int64_t filesDone, int64_t filesTotal);

class FileUploader : public std::enable_shared_from_this<FileUploader> {
 public:
  // The observer hears everything the engine reports; it must outlive the uploader.
  FileUploader(std::shared_ptr<platform::Client> client,
               std::shared_ptr<const config::Config> config, UploadTimeouts timeouts = {},
               upload::UploadObserver& observer = upload::silentObserver(),
               UploadLimits limits = {});

  // The run's interruption: asked before each file and part, and its `cut` flag cancels the
  // storage requests in flight. Set before any transfer starts; none: never interrupted.
  // Also ends the client's platform calls in flight at the interruption.
  void setInterruption(const util::Interruption* interruption) {
    interruption_ = interruption;
    client_->setInterruption(interruption != nullptr ? &interruption->stopping : nullptr);
  }
  bool stopRequested() const { return interruption_ != nullptr && interruption_->stopping.load(); }
  void debugUploadInfo(const std::vector<UploadFile>& files, const std::string& buildId) const;

  // The files below the directory, in walk order, with their checksums, less those the patterns
  // exclude: the scanner's two steps (scanner.hpp) reporting to this uploader's observer.
  util::Result<std::vector<UploadFile>> scanDirectory(const std::string& rootPath,
                                                      const util::GlobSet& exclude = {});

  // Every file of the list: one (or none) sequentially, two or more on the concurrent manager.
  util::Status uploadDirectory(const std::vector<UploadFile>& files, const UploadTarget& target);
  // One file, by the way its size calls for. With a progress record, a multipart file continues
  // the upload the record holds (when it has one) and leaves its own progress in it; without
  // one, every attempt is a new upload.
  util::Status uploadFile(const UploadFile& file, const UploadTarget& target,
                          MultipartProgress* progress = nullptr);

  const UploadTimeouts& timeouts() const { return timeouts_; }
  upload::UploadObserver& observer() const { return observer_; }
  const UploadLimits& limits() const { return limits_; }
  // Whether the file goes in parts (larger than one request may carry): the one place that decides.
  bool isMultipart(const UploadFile& file) const { return file.size > limits_.singleRequestMax; }

 private:
  // A file of up to one request: its upload params, then one PUT of the whole file.
  util::Result<platform::UploadParams> getUploadParams(const UploadFile& file,
                                                       const UploadTarget& target);
  util::Status uploadFileSimple(const UploadFile& file, const UploadTarget& target);
  // A larger file in parts (see multipart_upload.cpp).
  util::Status uploadFileMultipart(const UploadFile& file, const UploadTarget& target,
                                   MultipartProgress* progress = nullptr);
  // Part n of an upload: its URL and its PUT, tried again in place after a failure that may pass.
  util::Result<DonePart> transferPart(const UploadFile& file, const MultipartUpload& upload,
                                      const PartPlan& plan, int64_t n, const UploadTarget& target);
  util::Result<MultipartUpload> createMultipartUpload(const UploadFile& file,
                                                      const UploadTarget& target);
  util::Result<std::string> getSignedUrlForPart(const std::string& uploadId, int64_t partNumber,
                                                const std::string& key, const std::string& buildId);
  // The bytes sent are reported as the file's when it is given.
  util::Result<std::string> uploadPart(const std::string& url,
                                       std::shared_ptr<http::BodySource> window,
                                       const std::string& contentType, const UploadFile* file,
                                       http::Clock::time_point deadline);
  util::Status completeMultipartUpload(const std::string& uploadId, const std::string& key,
                                       const std::string& buildId,
                                       const std::vector<CompletedPart>& parts);

  // The base path sent with a file: the target's, else the file's first path element (with a
  // warning).
  std::string basePathFor(const UploadFile& file, const UploadTarget& target) const;
  // Readies a storage request to be sent: bounded by the storage exchange limit or the deadline,
  // whichever comes first, cancelled by the interruption, its body's bytes reported as the
  // file's when it is given. The caller sends it on the client's transport.
  void boundStorageRequest(http::HttpRequest& request, const UploadFile* file,
                           http::Clock::time_point deadline) const;

  std::shared_ptr<platform::Client> client_;
  platform::CloudBuilds cloudBuilds_;  // over client_
  std::shared_ptr<const config::Config> config_;
  UploadTimeouts timeouts_;
  upload::UploadObserver& observer_;
  UploadLimits limits_;
  const util::Interruption* interruption_ = nullptr;
};

}  // namespace orvak::upload
