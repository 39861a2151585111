#pragma once
// One complete build upload: create the build's record, check its ID, scan the directory,
// register the files (or only the executable), transfer every file, and mark the upload done.
// Once the record exists, any failure on the way (the scan, the registration, the transfer)
// marks the upload failed, so no build is left pending.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "builds/build_upload.hpp"
#include "builds/records.hpp"
#include "config/config.hpp"
#include "platform/builds_service.hpp"
#include "platform/client.hpp"
#include "platform/cloud_builds.hpp"
#include "upload/file_uploader.hpp"

namespace orvak::upload {

// The orchestrator's input is the command's own record of the upload.
using CompleteUploadRequest = builds::BuildUpload;

struct CompleteUploadResponse {
  std::string buildID;
  int64_t fileCount = 0;
  int64_t totalSize = 0;
  int64_t hiddenSkipped = 0;  // hidden and system files the scan left out
  std::chrono::nanoseconds uploadTime{0};
};

class CompleteUploadService {
 public:
  // Makes a Client of its own for the registration and marking calls. `ownPaths`: orvak's own
  // files and folders besides its upload state (its configuration), never part of a build.
  CompleteUploadService(std::shared_ptr<platform::BuildsService> buildsService,
                        std::shared_ptr<FileUploader> fileUploader,
                        std::shared_ptr<const config::Config> config,
                        const platform::ClientOptions& clientOptions = {},
                        std::vector<std::string> ownPaths = {});

  util::Result<CompleteUploadResponse> completeUpload(const CompleteUploadRequest& req);

  static int64_t calculateTotalSize(const std::vector<UploadFile>& files);

 private:
  // The cloud-builds calls with their lines.
  util::Status registerBuildFiles(const std::string& buildID,
                                  const std::vector<platform::BuildFileEntry>& entries);
  util::Status markUploadComplete(const std::string& buildID);
  enum class Interrupted { no, yes };
  util::Status markUploadFailed(const std::string& buildID,
                                Interrupted interrupted = Interrupted::no);
  // Marks the build failed (a failure to mark is a warning) and gives back the cause.
  util::Error abandonBuild(const std::string& buildID, util::Error cause);

  std::shared_ptr<platform::BuildsService> buildsService_;
  std::shared_ptr<FileUploader> fileUploader_;
  std::shared_ptr<const config::Config> config_;
  std::vector<std::string> ownPaths_;
  platform::CloudBuilds cloudBuilds_;  // over a Client of its own
};

// The build's root folder name for a local directory: its last element, or for a path of dot
// segments ("." or "..", "../..", "sub/..") the last element of the absolute directory, so the
// metadata, the storage paths and the executable-only entry agree.
std::string buildBasePath(const std::string& localDirectory);

}  // namespace orvak::upload
