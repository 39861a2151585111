/*
 * Answers build calls without a network: looking up a build fails, listing gives an empty answer,
 * and uploading checks the executable path and returns a fixed sample ID. The second service
 * passes List and Upload on to a LocalService it owns. Its UploadComplete first checks the
 * executable below the local directory, then runs that same Upload on an adjusted copy of the
 * request. Nothing is stored, so an ID returned by an upload cannot be looked up afterwards.
 */
#include "builds/local_service.hpp"

#include <fmt/format.h>

#include "util/console.hpp"
#include "util/fs.hpp"
#include "util/path.hpp"

namespace orvak::builds {

util::Result<Build> LocalService::Get(const std::string&, const std::string&) {
  return util::fail(util::Error("build not found"));
}

util::Result<ListResponse> LocalService::List(const ListRequest&) { return ListResponse{}; }

util::Result<UploadResponse> LocalService::Upload(const UploadRequest& request) {
  if (auto s = validateExecPath(request.ExecPath); !s) return util::fail(s.error());
  return UploadResponse{kSampleBuildID};
}

util::Status LocalService::validateExecPath(const std::string& execPath) const {
  if (!util::isAbsolutePath(execPath)) return {};
  auto st = util::statPath(execPath);
  // Only a path that does not exist is refused; a stat that fails for another reason passes here,
  // unlike in validateExecutablePath.
  if (!st && util::isNotExist(st.error())) {
    return util::fail(util::errorf("executable path does not exist: {}", execPath));
  }
  return {};
}

// The first three lines are printed even when their values are empty; the optional ones appear
// only when set.
std::string LocalService::FormatUploadRequest(const UploadRequest& r) const {
  std::string out = fmt::format("Game ID: {}\nBase Path: {}\nExecutable Path: {}\n", r.GameVersionID, r.BasePath,
                                r.ExecPath);
  auto line = [&out](const char* label, const std::string& value) {
    if (!value.empty()) out += fmt::format("{}: {}\n", label, value);
  };
  line("Game Version", r.GameVersion);
  line("SDK Version", r.SDKVersion);
  line("Runtime Environment", r.RuntimeEnvironment);
  line("Changes Description", r.ChangesDescription);
  line("Base Build ID", r.BaseBuildID);
  line("Major Build ID", r.MajorBuildID);
  line("Request ID", r.RequestID);
  return out;
}

util::Result<Build> LocalCompleteUploadService::Get(const std::string&, const std::string&) {
  return util::fail(util::Error("build not found"));
}

util::Result<ListResponse> LocalCompleteUploadService::List(const ListRequest& request) {
  return localService_.List(request);
}

util::Result<UploadResponse> LocalCompleteUploadService::Upload(const UploadRequest& request) {
  return localService_.Upload(request);
}

util::Result<CompleteUploadResponse> LocalCompleteUploadService::UploadComplete(const CompleteUploadRequest& request) {
  std::string basePath = deriveBasePath(request.LocalDirectory);
  if (auto s = validateExecutablePath(request.UploadRequest.ExecPath, request.LocalDirectory); !s) {
    return util::fail(s.error());
  }
  // The caller's request is const, so the derived base path goes into a copy and replaces whatever
  // BasePath held. Upload then applies its own check, so an absolute ExecPath must also exist as
  // written.
  UploadRequest copy = request.UploadRequest;
  copy.BasePath = basePath;
  if (auto r = localService_.Upload(copy); !r) return util::fail(r.error());
  return CompleteUploadResponse{kSampleBuildID, 0, 0, std::chrono::nanoseconds(0)};
}

std::string deriveBasePath(const std::string& localDirectory) {
  // A path that ends in dot segments ("..", "../..", "sub/..") names a folder only through the
  // working directory: its name is the last element of the absolute directory.
  std::string base = util::baseName(util::cleanPath(localDirectory));
  // In the working directory /work/game, "sub/.." cleans to ".", which names nothing, so the
  // absolute path supplies "game".
  if (base == "." || base == "..") {
    if (auto abs = util::absolutePath(localDirectory.empty() ? "." : localDirectory)) base = util::baseName(*abs);
  }
  if (base.empty()) base = "build";
  return base;
}

util::Status validateExecutablePath(const std::string& execPath, const std::string& localDirectory) {
  std::string resolved = util::joinPath(localDirectory, execPath);
  auto st = util::statPath(resolved);
  if (!st) {
    // A missing file is reported with both halves of the joined path, since either one may be
    // mistaken.
    if (util::isNotExist(st.error())) {
      return util::fail(util::errorf("executable not found at resolved path: {} (resolved from {} + {})", resolved,
                                     localDirectory, execPath));
    }
    return util::fail(util::errorf("failed to stat executable: {}", st.error()));
  }
  if (st->isDir()) return util::fail(util::errorf("executable path points to a directory, not a file: {}", resolved));
  // Success writes to standard output from within the check, so every successful call adds a line
  // there.
  util::writeStdout(fmt::format("✅ Executable validated: {}\n", resolved));
  return {};
}

}  // namespace orvak::builds
