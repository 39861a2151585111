#pragma once
// The file transfer: transfers one file to object storage through presigned URLs (one request up
// to 100 MiB, multipart above). The driver (upload_driver.hpp) decides which files, when and how
// often; the scan of a folder is the scanner's (scanner.hpp).
//
// Everything is given at construction and immutable afterwards, the interruption included (it is
// only read while transfers run on many threads).

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "config/config.hpp"
#include "platform/client.hpp"
#include "platform/cloud_builds.hpp"
#include "upload/file_transfer.hpp"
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

using platform::CompletedPart;
using platform::MultipartUpload;

class FileUploader final : public FileTransfer {
 public:
  // The observer hears everything the engine reports; it must outlive the uploader. The run's
  // interruption is asked before each file and part, and its `cut` flag cancels the storage
  // requests in flight; none: never interrupted.
  FileUploader(std::shared_ptr<platform::Client> client,
               std::shared_ptr<const config::Config> config, UploadTimeouts timeouts = {},
               upload::UploadObserver& observer = upload::silentObserver(),
               UploadLimits limits = {}, const util::Interruption* interruption = nullptr);

  const util::Interruption* interruption() const { return interruption_; }
  bool stopRequested() const override {
    return interruption_ != nullptr && interruption_->stopping.load();
  }
  void debugUploadInfo(const std::vector<UploadFile>& files, const std::string& buildId) const;

  // One file, by the way its size calls for. With a progress record, a multipart file continues
  // the upload the record holds (when it has one) and leaves its own progress in it; without
  // one, every attempt is a new upload.
  util::Status uploadFile(const UploadFile& file, const UploadTarget& target,
                          MultipartProgress* progress = nullptr) override;

  // First attempts at files of one request from an exchange loop, where the transport has one.
  std::unique_ptr<AttemptLoop> makeAttemptLoop(size_t filesAtOnce) override;
  bool loopTakes(const UploadFile& file) const override;

  const UploadTimeouts& timeouts() const override { return timeouts_; }
  upload::UploadObserver& observer() const override { return observer_; }
  const UploadLimits& limits() const override { return limits_; }
  // Whether the file goes in parts (larger than one request may carry): the one place that decides.
  bool isMultipart(const UploadFile& file) const { return file.size > limits_.singleRequestMax; }

 private:
  friend class UploaderLoop;  // the same steps, driven from an exchange loop

  // A file of up to one request: its upload params, then one PUT of the whole file. The steps
  // are those an exchange loop drives too (attempt_loop.cpp).
  util::Result<platform::UploadParams> getUploadParams(const UploadFile& file,
                                                       const UploadTarget& target);
  util::Status uploadFileSimple(const UploadFile& file, const UploadTarget& target);
  platform::StoredFile storedFile(const UploadFile& file, const UploadTarget& target);
  void narrateParamsRequest(const UploadFile& file, const platform::StoredFile& stored) const;
  void paramsReceived(const UploadFile& file, const platform::UploadParams& params) const;
  // The file's storage request, ready to send; its errors are the attempt's.
  util::Result<http::HttpRequest> simpleStorageRequest(const UploadFile& file,
                                                       const platform::UploadParams& params,
                                                       const UploadTarget& target);
  // What the storage request's outcome makes of the attempt.
  static util::Status simpleStorageOutcome(const UploadFile& file,
                                           const util::Result<http::HttpResponse>& response);
  util::Status sendSimple(const UploadFile& file, const platform::UploadParams& params,
                          const UploadTarget& target);
  // A larger file in parts (see multipart_upload.cpp).
  util::Status uploadFileMultipart(const UploadFile& file, const UploadTarget& target,
                                   MultipartProgress* progress = nullptr);
  // Part n of an upload: its URL and its PUT, tried again in place after a failure that may pass.
  util::Result<DonePart> transferPart(const UploadFile& file, const MultipartUpload& upload,
                                      const PartPlan& plan, int64_t n, const UploadTarget& target);
  util::Result<MultipartUpload> createMultipartUpload(const UploadFile& file,
                                                      const UploadTarget& target);
  util::Result<std::string> getSignedUrlForPart(const UploadFile& file, const std::string& uploadId,
                                                int64_t partNumber, const std::string& key,
                                                const std::string& buildId);
  // Part `part` of the file; the bytes sent are reported as the file's when it is given.
  util::Result<std::string> uploadPart(const std::string& url,
                                       std::shared_ptr<http::BodySource> window,
                                       const std::string& contentType, const UploadFile* file,
                                       int64_t part, http::Clock::time_point deadline);
  util::Status completeMultipartUpload(const UploadFile& file, const std::string& uploadId,
                                       const std::string& key, const std::string& buildId,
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
