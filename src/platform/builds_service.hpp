#pragma once
// The builds API: create a build's metadata record, list a game's builds, fetch one build and
// deploy a build to an environment.

#include <memory>
#include <string>

#include "builds/records.hpp"
#include "platform/client.hpp"

namespace orvak::platform {

class BuildsService final {
 public:
  explicit BuildsService(std::shared_ptr<Client> client) : client_(std::move(client)) {}

  util::Result<builds::UploadResponse> upload(const builds::UploadRequest& request);
  util::Result<builds::ListResponse> list(const builds::ListRequest& request);
  util::Result<builds::Build> get(const std::string& gameVersionID, const std::string& buildID,
                                  const CallOptions& options = {});
  util::Status assign(const builds::AssignRequest& request);

  Client& client() { return *client_; }

 private:
  std::shared_ptr<Client> client_;
};

}  // namespace orvak::platform
