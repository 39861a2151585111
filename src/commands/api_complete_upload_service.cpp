/*
 * Carries out build requests against the platform API. The constructor makes one client from the
 * configuration and one builds service on top of it; Get, List and Upload hand straight through to
 * that service. UploadComplete instead sets up an uploader and an orchestrator for the one call,
 * on the same client and service, and translates the request and the result.
 */
#include "commands/api_complete_upload_service.hpp"

namespace orvak::commands {

APICompleteUploadService::APICompleteUploadService(std::shared_ptr<const config::Config> config)
    : config_(std::move(config)) {
  // Uses the member because the `config` parameter has already been moved from. The client must
  // exist before the builds service that is made from it.
  client_ = platform::NewClient(config_);
  buildsService_ = platform::NewBuildsService(client_);
}

std::shared_ptr<APICompleteUploadService> NewAPICompleteUploadService(
    std::shared_ptr<const config::Config> config) {
  return std::make_shared<APICompleteUploadService>(std::move(config));
}

util::Result<builds::Build> APICompleteUploadService::Get(const std::string& gameVersionID,
                                                          const std::string& buildID) {
  return buildsService_->Get(gameVersionID, buildID);
}

util::Result<builds::ListResponse> APICompleteUploadService::List(
    const builds::ListRequest& request) {
  return buildsService_->List(request);
}

util::Result<builds::UploadResponse> APICompleteUploadService::Upload(
    const builds::UploadRequest& request) {
  return buildsService_->Upload(request);
}

util::Result<builds::CompleteUploadResponse> APICompleteUploadService::UploadComplete(
    const builds::CompleteUploadRequest& request, upload::UploadObserver& observer) {
  // The fields are copied by name between two separate request types, so a field added to the
  // builds request reaches the orchestrator once it is copied here too.
  const builds::UploadRequest& u = request.UploadRequest;
  upload::CompleteUploadRequest req;
  req.GameVersionID = u.GameVersionID;
  req.ExecPath = u.ExecPath;
  req.GameVersion = u.GameVersion;
  req.SDKVersion = u.SDKVersion;
  req.RuntimeEnvironment = u.RuntimeEnvironment;
  req.ChangesDescription = u.ChangesDescription;
  req.BaseBuildID = u.BaseBuildID;
  req.MajorBuildID = u.MajorBuildID;
  req.RequestID = u.RequestID;
  req.BuildCreationType = u.BuildCreationType;
  req.BuildType = u.BuildType;
  req.LocalDirectory = request.LocalDirectory;
  req.SkipFileRegistration = request.SkipFileRegistration;
  req.Exclude = request.Exclude;
  req.Interruption = request.Interruption;
  // The engine is made for this upload, so it reports to the caller's observer.
  auto uploader =
      std::make_shared<upload::FileUploader>(client_, config_, upload::UploadTimeouts{}, observer);
  upload::CompleteUploadService orchestrator(buildsService_, std::move(uploader), config_);
  auto result = orchestrator.CompleteUpload(req);
  if (!result) return util::fail(result.error());
  // The values are matched by position, so their order must follow the response type.
  return builds::CompleteUploadResponse{result->BuildID, result->FileCount, result->TotalSize,
                                        result->UploadTime};
}

}  // namespace orvak::commands
