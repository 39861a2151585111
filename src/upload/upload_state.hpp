#pragma once
// The per-file state of an upload, kept as a small JSON file in the state directory
// (~/.orvak-upload-state): "<file name>-<build ID>.upload-state.json".

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/error.hpp"
#include "util/time_text.hpp"

namespace orvak::upload {

struct UploadState {
  std::string filePath;  // "filePath": the file's local path
  std::string buildID;   // "buildId"
  std::string uploadID;  // "uploadId": multipart upload of a resumable upload
  std::optional<std::vector<int64_t>> completedParts;  // "completedParts" (null when none)
  std::optional<std::vector<int64_t>> failedParts;     // "failedParts" (null when none)
  int64_t lastPart = 0;
  int64_t totalParts = 0;
  std::string status;  // "uploading", "completed" or "failed"
  int64_t retryCount = 0;
  std::string lastError;  // left out when empty
  util::SystemTime startedAt;
  util::SystemTime lastActivity;
};

// The state file's name for a local file and a build (path separators in either are replaced,
// so the name always stays inside the state directory).
std::string stateFileName(const std::string& localPath, const std::string& buildId);

std::string encodeUploadState(const UploadState& state);
// None when the text is not JSON of the state's shape.
std::optional<UploadState> decodeUploadState(const std::string& text);

// The folders that may hold upload state, in the order prepareStateDir tries them, whether or
// not they exist (nothing is made): nothing below them is ever part of a build.
std::vector<std::string> stateDirCandidates();

// The one place that names the state directory, created if missing: ~/.orvak-upload-state
// (0755). When the home folder can't hold it (a read-only home in a container, or none),
// $XDG_STATE_HOME/orvak-upload-state, then the user's private folder under the system's
// temporary folder, orvak-upload-state-<uid> (0700, refused when it exists with another owner
// or wider permissions). Never the working folder, which may be the build itself. Fails, naming
// why each place was passed over, when none can hold it: the upload then runs without state.
util::Result<std::string> prepareStateDir();

// An empty stateDir stands for none: nothing is read or written.
// Reads a state; none when there is none or it is unreadable or corrupt.
std::optional<UploadState> loadUploadState(const std::string& stateDir,
                                           const std::string& localPath,
                                           const std::string& buildId);
// Replaces the state file atomically; saves to the same file never interleave. Failures are
// ignored: a state that can't be written never stops an upload.
void saveUploadState(const std::string& stateDir, const UploadState& state);

}  // namespace orvak::upload
