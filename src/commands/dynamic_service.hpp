#pragma once
// The one service object the build commands hold. Nothing is read until its first operation;
// then it loads the configuration once and answers through the API-backed services. Without an
// access token every operation, and Ready, fails with config::ErrNoAccessToken: nothing is sent
// and no result is made up.

#include <memory>
#include <mutex>

#include "builds/service.hpp"
#include "config/config.hpp"
#include "platform/builds_service.hpp"

namespace orvak::commands {

class DynamicService final : public builds::CompleteUploadService, public builds::BuildAssigner {
 public:
  util::Status Ready() override;
  util::Result<builds::Build> Get(const std::string& gameVersionID,
                                  const std::string& buildID) override;
  util::Result<builds::ListResponse> List(const builds::ListRequest& request) override;
  util::Result<builds::UploadResponse> Upload(const builds::UploadRequest& request) override;
  util::Result<builds::CompleteUploadResponse> UploadComplete(
      const builds::CompleteUploadRequest& request, upload::UploadObserver& observer) override;
  util::Status Assign(const builds::AssignRequest& request) override;

 private:
  util::Status loadConfig();  // with mu_ held; fails without an access token
  util::Result<std::shared_ptr<platform::BuildsService>> getService();
  util::Result<std::shared_ptr<builds::CompleteUploadService>> getCompleteService();

  std::mutex mu_;  // guards the three fields below
  std::shared_ptr<const config::Config> cfg_;
  std::shared_ptr<platform::BuildsService> cachedService_;
  std::shared_ptr<builds::CompleteUploadService> cachedCompleteService_;
};

std::shared_ptr<DynamicService> NewDynamicService();

}  // namespace orvak::commands
