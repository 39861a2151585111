/*
 * Sets up the transfer's shared state and supplies the helpers its requests rely on: the debug
 * summary, the choice of base path, and the limits put on a storage request. An interruption acts
 * through two flags: `stopping` is handed to the platform client at construction, `cut` to each
 * storage request as it is readied.
 */
#include "upload/file_uploader.hpp"

#include <fmt/format.h>

#include "logger/file_size.hpp"
#include "logger/logger.hpp"
#include "logger/mask.hpp"
#include "upload/narration.hpp"
#include "util/text.hpp"

namespace orvak::upload {

// cloudBuilds_ is built from the member client_, because the parameter has already been moved
// from; this needs client_ to stay declared before it.
FileUploader::FileUploader(std::shared_ptr<platform::Client> client,
                           std::shared_ptr<const config::Config> config, UploadTimeouts timeouts,
                           upload::UploadObserver& observer, UploadLimits limits,
                           const util::Interruption* interruption)
    : client_(std::move(client)),
      cloudBuilds_(client_),
      config_(std::move(config)),
      timeouts_(timeouts),
      observer_(observer),
      limits_(limits),
      interruption_(interruption) {
  // The same interruption also ends the client's platform calls in flight.
  if (interruption_ != nullptr && client_ != nullptr)
    client_->setInterruption(&interruption_->stopping);
}

void FileUploader::debugUploadInfo(const std::vector<UploadFile>& files,
                                   const std::string& buildId) const {
  upload::Narration log(observer_);
  log.debug("Debug Information:");
  log.debug("Total files: {}", files.size());
  log.debug("Build ID: {}", util::terminalSafe(buildId));
  // Only whether a token is set goes into the log, never its text.
  log.debugToken("Access Token configured: {}", !config_->accessToken.empty());
  log.debugURL("API Base URL: {}", logger::MaskedURL{config_->apiBaseURL});
  log.debugURL("Cloud Builds URL: {}", logger::MaskedURL{config_->cloudBuildsURL});
  log.debug("First 5 files:");
  for (size_t i = 0; i < files.size() && i < 5; ++i) {
    log.debug("  {}. {} ({})", i + 1, util::terminalSafe(files[i].relativePath),
              logger::formatFileSize(files[i].size));
  }
  observer_.uploadStep({UploadStep::DetailsDone});
}

std::string FileUploader::basePathFor(const UploadFile& file, const UploadTarget& target) const {
  if (!target.basePath.empty()) return target.basePath;
  // Without a slash the whole name is taken: "MyGame/a.pak" gives "MyGame", "a.pak" gives itself,
  // and "/a.pak" gives an empty element, which becomes ".".
  std::string first = file.relativePath.substr(0, file.relativePath.find('/'));
  std::string chosen = first.empty() ? "." : first;
  observer_.fileStep({.step = FileStep::RootFallback, .file = file, .basePath = chosen});
  return chosen;
}

void FileUploader::boundStorageRequest(http::HttpRequest& request, const UploadFile* file,
                                       http::Clock::time_point deadline) const {
  const auto now = http::Clock::now();
  // With a 30-minute limit, a deadline 10 minutes away stands, while one 2 hours away is cut to 30
  // minutes from now.
  request.deadline =
      deadline - now > timeouts_.storageExchange ? now + timeouts_.storageExchange : deadline;
  if (file != nullptr) {
    // The callback keeps the bare pointer, so the file and this uploader must outlive the request.
    request.onBodySent = [this, file](int64_t bytes) { observer_.bytesSent(*file, bytes); };
  }
  if (interruption_ != nullptr) request.cancelled = &interruption_->cut;
}

}  // namespace orvak::upload
