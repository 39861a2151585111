#pragma once
// The offline services, used when no access token is configured: they answer without any
// network traffic and never upload anything.

#include <string>

#include "builds/service.hpp"

namespace orvak::builds {

inline constexpr const char* kSampleBuildID = "sample-build-123";

class LocalService : public virtual Service {
 public:
  util::Result<Build> Get(const std::string& gameVersionID, const std::string& buildID) override;
  util::Result<ListResponse> List(const ListRequest& request) override;
  util::Result<UploadResponse> Upload(const UploadRequest& request) override;

  // An absolute executable path must exist; relative paths pass.
  util::Status validateExecPath(const std::string& execPath) const;
  std::string FormatUploadRequest(const UploadRequest& request) const;
};

class LocalCompleteUploadService final : public CompleteUploadService {
 public:
  util::Result<Build> Get(const std::string& gameVersionID, const std::string& buildID) override;
  util::Result<ListResponse> List(const ListRequest& request) override;
  util::Result<UploadResponse> Upload(const UploadRequest& request) override;
  util::Result<CompleteUploadResponse> UploadComplete(const CompleteUploadRequest& request) override;

 private:
  LocalService localService_;
};

// The build's root folder name from the local directory: the last element of the cleaned path,
// or the last element of the absolute directory when the path ends in dot segments (".",
// "..", "sub/.."); "build" when nothing is left.
std::string deriveBasePath(const std::string& localDirectory);

// The executable must exist inside the local directory and not be a directory.
util::Status validateExecutablePath(const std::string& execPath, const std::string& localDirectory);

}  // namespace orvak::builds
