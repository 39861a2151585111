/*
 * Gives the build commands their access to the platform, loading the configuration on first need
 * and keeping it for later calls. load() is the gate: buildsApi() and uploadOrchestrator() pass it
 * before they make a client, and list() goes through buildsApi(). The builds service is made once
 * and reused, while each upload gets new clients over the same configuration.
 */
#include "commands/platform.hpp"

#include "commands/own_paths.hpp"
#include "config/settings.hpp"
#include "http/http_transport.hpp"
#include "logger/logger.hpp"
#include "logger/mask.hpp"
#include "platform/client.hpp"
#include "upload/file_uploader.hpp"

namespace orvak::commands {

util::Status Platform::load() {
  if (!config_) {
    auto cfg = config::loadConfig();
    if (!cfg) return util::fail(util::errorf("failed to load config: {}", cfg.error()));
    // A CA bundle that can't be used stops the run before anything is sent.
    if (const std::string& bundle = config::settings().caBundle; !bundle.empty()) {
      if (auto s = http::checkCABundle(bundle); !s) return util::fail(s.error());
      clientOptions_.caBundle = bundle;
    }
    // Set only after the configuration has loaded and the CA bundle has passed its check, so a
    // failure of either leaves config_ null and the next call tries again.
    config_ = std::make_shared<const config::Config>(std::move(*cfg));
    reporter_->log().debugToken(
        "Loaded config - Access Token: '{}', API Base URL: '{}', Cloud Builds URL: '{}'",
        logger::maskToken(config_->accessToken), logger::maskURL(config_->apiBaseURL),
        logger::maskURL(config_->cloudBuildsURL));
  }
  // Tested on every call, outside the block above: a configuration without a token stays loaded
  // and keeps giving this error.
  if (config_->accessToken.empty()) return util::fail(config::ErrNoAccessToken);
  return {};
}

util::Status Platform::ready(std::string_view operation) {
  auto loaded = load();
  // The missing token goes through unwrapped; another error gets the operation in front, as in
  // "failed to list builds: failed to load config: ...".
  if (loaded || loaded.error().is(config::ErrNoAccessToken)) return loaded;
  return util::fail(util::errorf("{}: {}", operation, loaded.error()));
}

util::Result<platform::BuildsService*> Platform::buildsApi() {
  if (auto s = load(); !s) return util::fail(s.error());
  if (!buildsApi_) {
    buildsApi_ = std::make_shared<platform::BuildsService>(
        std::make_shared<platform::Client>(config_, reporter_->logger(), clientOptions_));
  }
  // The pointer is borrowed: this object owns the service, so callers must not delete it or keep
  // it longer than the Platform.
  return buildsApi_.get();
}

util::Result<builds::ListResponse> Platform::list(const builds::ListRequest& request) {
  auto api = buildsApi();
  if (!api) return util::fail(api.error());
  return (*api)->list(request);
}

util::Result<std::unique_ptr<upload::CompleteUploadService>> Platform::uploadOrchestrator(
    upload::UploadObserver& observer, const util::Interruption* interruption) {
  if (auto s = load(); !s) return util::fail(s.error());
  // Every worker of the upload may be between two exchanges at once, with either host.
  platform::ClientOptions options = clientOptions_;
  // Changed on a copy, so the pool of one idle connection per worker applies to this upload's
  // client and not to the ones made from clientOptions_.
  options.idleConnectionsPerHost = static_cast<size_t>(upload::UploadLimits{}.workers);
  auto client = std::make_shared<platform::Client>(config_, reporter_->logger(), options);
  // The engine is made for this upload, so it reports to the caller's observer.
  auto uploader = std::make_shared<upload::FileUploader>(
      client, config_, upload::UploadTimeouts{}, observer, upload::UploadLimits{}, interruption);
  // The builds service here shares the uploader's client; the third argument is a separate client
  // with the ordinary options.
  return std::make_unique<upload::CompleteUploadService>(
      std::make_shared<platform::BuildsService>(client), std::move(uploader),
      std::make_shared<platform::Client>(config_, reporter_->logger(), clientOptions_),
      ownConfigPaths());
}

}  // namespace orvak::commands
