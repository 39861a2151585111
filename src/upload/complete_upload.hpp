#pragma once
// One complete build upload: create the build's record, check its ID, scan the directory,
// register the files (or only the executable), keep the build's state, transfer every file, and
// mark the upload done. Once the record exists, a failure on the way (the scan, the
// registration, the transfer after its retries) marks the upload failed; an interrupted
// transfer leaves the build uploading. Either way the state lets a later run continue it: that
// run creates and registers nothing, sends only what is not stored, and marks the upload done.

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
#include "upload/upload_journal.hpp"
#include "upload/upload_state.hpp"

namespace orvak::upload {

// The orchestrator's input is the command's own record of the upload.
using CompleteUploadRequest = builds::BuildUpload;

// How the upload's values and choice of files differ from those the record's build began with,
// one "--game-version "1.2.4" (the build has "1.2.3")" each; the request ID, which only tracks
// the creation, aside. Empty when they agree: only then is the build continued.
std::vector<std::string> resumeValueChanges(const BuildRecord& record,
                                            const CompleteUploadRequest& request);

struct CompleteUploadResponse {
  std::string buildID;
  int64_t fileCount = 0;  // sent by this run
  int64_t totalSize = 0;  // bytes sent by this run
  std::chrono::nanoseconds uploadTime{0};
  bool resumed = false;  // the run continued an earlier one
  int64_t filesAlreadyStored = 0;
  int64_t bytesAlreadyStored = 0;
  int64_t hiddenSkipped = 0;  // hidden and system files the scan left out
};

// Found in the chain of an upload that stopped (interrupted, or failed after its retries) with
// its state kept, so that a later run can continue it.
struct UnfinishedUpload final : util::ErrorDetail {
  UnfinishedUpload(std::string id, int64_t stored, int64_t total)
      : buildID(std::move(id)), filesStored(stored), filesTotal(total) {}
  std::string buildID;
  int64_t filesStored;
  int64_t filesTotal;
};

// Found in the chain of an upload interrupted after its build was created and before any file
// was sent: the build was marked failed (or could not be), as nothing is left to continue.
struct AbandonedUpload final : util::ErrorDetail {
  AbandonedUpload(int64_t total, bool marked) : filesTotal(total), buildMarkedFailed(marked) {}
  int64_t filesTotal;
  bool buildMarkedFailed;
};

class CompleteUploadService {
 public:
  // `cloudBuildsClient` carries the registration and marking calls (a Client of their own, with
  // the logger of the run). `ownPaths`: orvak's own files and folders besides its upload state
  // (its configuration), never part of a build.
  CompleteUploadService(std::shared_ptr<platform::BuildsService> buildsService,
                        std::shared_ptr<FileUploader> fileUploader,
                        std::shared_ptr<platform::Client> cloudBuildsClient,
                        std::vector<std::string> ownPaths = {});

  util::Result<CompleteUploadResponse> completeUpload(const CompleteUploadRequest& req);

  static int64_t calculateTotalSize(const std::vector<UploadFile>& files);

 private:
  void say(const UploadStepEvent& event) { fileUploader_->observer().uploadStep(event); }
  // The cloud-builds calls with their steps.
  util::Status registerBuildFiles(const std::string& buildID,
                                  const std::vector<platform::BuildFileEntry>& entries);
  util::Status markUploadComplete(const std::string& buildID);
  enum class Interrupted { no, yes };
  util::Status markUploadFailed(const std::string& buildID,
                                Interrupted interrupted = Interrupted::no);
  // Marks the build failed (a failure to mark is a warning) and gives back the cause.
  util::Error abandonBuild(const std::string& buildID, util::Error cause);
  // Transfers the files not stored yet, recording each step in the build's journal, and ends
  // the upload: marked done (its state removed), or left to a later run.
  util::Result<CompleteUploadResponse> transferAndFinish(BuildRecord& record,
                                                         const JournalReplay& earlier,
                                                         bool resumed);
  // Continues the upload of the record, after checking that no registered file changed.
  util::Result<CompleteUploadResponse> resumeUpload(BuildRecord record);

  std::shared_ptr<platform::BuildsService> buildsService_;
  std::shared_ptr<FileUploader> fileUploader_;
  std::vector<std::string> ownPaths_;
  platform::CloudBuilds cloudBuilds_;  // over a Client of its own
  std::string stateDir_;               // where the build's record and journal are kept
};

// The build's root folder name for a local directory: its last element, or for a path of dot
// segments ("." or "..", "../..", "sub/..") the last element of the absolute directory, so the
// metadata, the storage paths and the executable-only entry agree.
std::string buildBasePath(const std::string& localDirectory);

}  // namespace orvak::upload
