#pragma once
// How the build commands reach the Orvak platform. Nothing is read until a command asks; then
// the configuration is loaded once (again after a failure) and, without an access token, every
// way in fails with config::ErrNoAccessToken: nothing is sent and no result is made up.

#include <memory>
#include <string_view>

#include "builds/service.hpp"
#include "commands/reporter.hpp"
#include "config/config.hpp"
#include "platform/builds_service.hpp"
#include "upload/complete_upload.hpp"
#include "upload/observer.hpp"

namespace orvak::commands {

class Platform final : public builds::Service {
 public:
  // Every client it makes speaks through the run's reporter (read when the client is made,
  // after start-up has set its switches).
  explicit Platform(std::shared_ptr<const Reporter> reporter) : reporter_(std::move(reporter)) {}

  // The first step of every build command that talks to the platform. Without an access token
  // the command stops with that error as it is; any other failure (a configuration that can't
  // be loaded) reads as a failure of `operation`, such as "failed to list builds".
  util::Status ready(std::string_view operation);

  // The run's reporter, for the lines of the build commands.
  const Reporter& reporter() const { return *reporter_; }

  // The builds API (list, get, create, assign), made on first use; fails as the configuration
  // does.
  util::Result<platform::BuildsService*> buildsApi();

  // The builds of a game, for the prompts that offer them.
  util::Result<builds::ListResponse> list(const builds::ListRequest& request) override;

  // The orchestrator of one upload (it creates the build and uploads its files), reporting the
  // transfer to the observer and stopped by the interruption, which must outlive it. The upload
  // gets clients of its own, so its session exchanges are its own too.
  util::Result<std::unique_ptr<upload::CompleteUploadService>> uploadOrchestrator(
      upload::UploadObserver& observer, const util::Interruption* interruption = nullptr);

 private:
  util::Status load();  // fails with config::ErrNoAccessToken without an access token

  std::shared_ptr<const Reporter> reporter_;
  std::shared_ptr<const config::Config> config_;
  platform::ClientOptions clientOptions_;  // the CA bundle of the settings
  std::shared_ptr<platform::BuildsService> buildsApi_;
};

}  // namespace orvak::commands
