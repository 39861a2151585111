#pragma once
// The API-backed complete-upload service: wires the builds service, the file uploader and the
// orchestrator together and converts requests and results between them.

#include <memory>

#include "builds/service.hpp"
#include "platform/builds_service.hpp"
#include "upload/complete_upload.hpp"
#include "upload/file_uploader.hpp"

namespace orvak::commands {

class APICompleteUploadService final : public builds::CompleteUploadService {
 public:
  explicit APICompleteUploadService(std::shared_ptr<const config::Config> config);

  util::Result<builds::Build> Get(const std::string& gameVersionID,
                                  const std::string& buildID) override;
  util::Result<builds::ListResponse> List(const builds::ListRequest& request) override;
  util::Result<builds::UploadResponse> Upload(const builds::UploadRequest& request) override;
  util::Result<builds::CompleteUploadResponse> UploadComplete(
      const builds::CompleteUploadRequest& request, upload::UploadObserver& observer) override;

 private:
  std::shared_ptr<platform::Client> client_;
  std::shared_ptr<platform::BuildsService> buildsService_;
  std::shared_ptr<const config::Config> config_;
};

std::shared_ptr<APICompleteUploadService> NewAPICompleteUploadService(
    std::shared_ptr<const config::Config> config);

}  // namespace orvak::commands
