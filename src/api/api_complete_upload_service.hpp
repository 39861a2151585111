#pragma once
// The API-backed complete-upload service: wires the builds service, the file uploader and the
// orchestrator together and converts requests and results between them.

#include <memory>

#include "api/builds_service.hpp"
#include "api/complete_upload.hpp"
#include "api/file_uploader.hpp"
#include "builds/service.hpp"

namespace orvak::api {

class APICompleteUploadService final : public builds::CompleteUploadService {
 public:
  explicit APICompleteUploadService(std::shared_ptr<const config::Config> config);

  util::Result<builds::Build> Get(const std::string& gameVersionID, const std::string& buildID) override;
  util::Result<builds::ListResponse> List(const builds::ListRequest& request) override;
  util::Result<builds::UploadResponse> Upload(const builds::UploadRequest& request) override;
  util::Result<builds::CompleteUploadResponse> UploadComplete(const builds::CompleteUploadRequest& request,
                                                              upload::UploadObserver& observer) override;

 private:
  std::shared_ptr<Client> client_;
  std::shared_ptr<BuildsService> buildsService_;
  std::shared_ptr<const config::Config> config_;
};

std::shared_ptr<APICompleteUploadService> NewAPICompleteUploadService(std::shared_ptr<const config::Config> config);

}  // namespace orvak::api
