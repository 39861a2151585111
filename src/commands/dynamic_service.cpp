/*
 * Forwards each build operation to a platform service that is created on first use and then kept.
 * An operation gets its service from getService or getCompleteService, which load the shared
 * configuration when needed. Both hold mu_ only while they look up or create the service, so a
 * long upload does not block the other operations.
 */
#include "commands/dynamic_service.hpp"

#include "commands/api_complete_upload_service.hpp"
#include "logger/logger.hpp"
#include "logger/mask.hpp"

namespace orvak::commands {

std::shared_ptr<DynamicService> NewDynamicService() {
  return std::make_shared<DynamicService>();
}

// A failed read leaves cfg_ empty, so the next operation tries again. Once read, the configuration
// is kept for the life of the object.
util::Status DynamicService::loadConfig() {
  if (!cfg_) {
    auto cfg = config::LoadConfig();
    if (!cfg) return util::fail(util::errorf("failed to load config: {}", cfg.error()));
    cfg_ = std::make_shared<const config::Config>(std::move(*cfg));
    logger::FromSettings()->DebugToken(
        "Loaded config - Access Token: '{}', API Base URL: '{}', Cloud Builds URL: '{}'",
        logger::MaskToken(cfg_->AccessToken), logger::MaskURL(cfg_->APIBaseURL),
        logger::MaskURL(cfg_->CloudBuildsURL));
  }
  // Stands outside the block above so that a kept configuration without a token fails on later
  // calls too, not just on the first.
  if (cfg_->AccessToken.empty()) return util::fail(config::ErrNoAccessToken);
  return {};
}

util::Status DynamicService::Ready() {
  std::lock_guard lock(mu_);
  return loadConfig();
}

util::Result<std::shared_ptr<platform::BuildsService>> DynamicService::getService() {
  std::lock_guard lock(mu_);
  // A cached service exists only after loadConfig has passed, so the token needs no second check
  // here.
  if (cachedService_) return cachedService_;
  if (auto s = loadConfig(); !s) return util::fail(s.error());
  cachedService_ = platform::NewBuildsService(platform::NewClient(cfg_));
  return cachedService_;
}

// Built from the same cfg_ as the builds service, whichever of the two is asked for first.
util::Result<std::shared_ptr<builds::CompleteUploadService>> DynamicService::getCompleteService() {
  std::lock_guard lock(mu_);
  if (cachedCompleteService_) return cachedCompleteService_;
  if (auto s = loadConfig(); !s) return util::fail(s.error());
  cachedCompleteService_ = NewAPICompleteUploadService(cfg_);
  return cachedCompleteService_;
}

util::Result<builds::Build> DynamicService::Get(const std::string& gameVersionID,
                                                const std::string& buildID) {
  auto svc = getService();
  if (!svc) return util::fail(svc.error());
  return (*svc)->Get(gameVersionID, buildID);
}

util::Result<builds::ListResponse> DynamicService::List(const builds::ListRequest& request) {
  auto svc = getService();
  if (!svc) return util::fail(svc.error());
  return (*svc)->List(request);
}

util::Result<builds::UploadResponse> DynamicService::Upload(const builds::UploadRequest& request) {
  auto svc = getService();
  if (!svc) return util::fail(svc.error());
  return (*svc)->Upload(request);
}

util::Result<builds::CompleteUploadResponse> DynamicService::UploadComplete(
    const builds::CompleteUploadRequest& request, upload::UploadObserver& observer) {
  auto svc = getCompleteService();
  if (!svc) return util::fail(svc.error());
  return (*svc)->UploadComplete(request, observer);
}

util::Status DynamicService::Assign(const builds::AssignRequest& request) {
  auto svc = getService();
  if (!svc) return util::fail(svc.error());
  return (*svc)->Assign(request);
}

}  // namespace orvak::commands
