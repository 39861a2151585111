#pragma once
// What a later run needs to continue an upload that did not finish: the build, the game, the
// absolute build folder, the metadata given and the registered files with their size,
// modification time and CRC-64/NVME. Written once, atomically, before the first transfer (and
// again when the build is marked failed), beside the build's journal (upload_journal.hpp) in the
// state directory: "<build ID>.build.upload-state.json". A completed upload removes both.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "upload/upload_file.hpp"
#include "util/error.hpp"
#include "util/json_decode.hpp"
#include "util/time_text.hpp"

namespace orvak::upload {

struct BuildRecord {
  std::string buildID;
  std::string gameID;
  std::string localDirectory;  // absolute
  std::string basePath;
  util::OrderedJson metadata;  // the builds API's body the build was created with
  // The choice of its files: {"exclude": [patterns], "includeHidden": b, "skipFileRegistration":
  // b}; null in a record that lacks it.
  util::OrderedJson selection;
  bool markedFailed = false;  // the platform was told the upload failed
  util::SystemTime createdAt;
  std::vector<UploadFile> files;  // as registered
};

std::string encodeBuildRecord(const BuildRecord& record);
// None when the text is not a record of this shape.
std::optional<BuildRecord> decodeBuildRecord(const std::string& text);

// The paths of a build's record and journal in the state directory; empty without one.
std::string buildRecordPath(const std::string& stateDir, const std::string& buildID);
std::string journalPath(const std::string& stateDir, const std::string& buildID);

// An empty stateDir stands for none: nothing is read or written.
// Replaces the record atomically.
util::Status saveBuildRecord(const std::string& stateDir, const BuildRecord& record);
// Removes the record and the journal of a build (what is not there is no failure).
void removeBuildState(const std::string& stateDir, const std::string& buildID);

// The absolute, normalized form of a build folder, as records compare it.
std::string absoluteFolder(const std::string& localDirectory);

// The unfinished upload to continue: the one of the build ID when given, else the newest of the
// folder and the game. Unreadable records are passed over.
std::optional<BuildRecord> findBuildRecord(const std::string& stateDir,
                                           const std::string& localDirectory,
                                           const std::string& gameID,
                                           const std::string& buildID = "");

// The folders that may hold upload state, in the order prepareStateDir tries them, whether or
// not they exist (nothing is made): nothing below them is ever part of a build.
std::vector<std::string> stateDirCandidates();

// The one place that names the state directory, created if missing: ~/.orvak-upload-state
// (0700). When the home folder can't hold it (a read-only home in a container, or none),
// $XDG_STATE_HOME/orvak-upload-state, then the user's private folder under the system's
// temporary folder, orvak-upload-state-<uid> (0700, refused when it exists with another owner
// or wider permissions). Never the working folder, which may be the build itself. Fails, naming
// why each place was passed over, when none can hold it: the upload then runs without state.
util::Result<std::string> prepareStateDir();

// Removes the record and journal files of the directory last changed more than `maxAge` ago;
// other files are left alone. Gives the number of files removed.
int64_t removeOldStates(const std::string& stateDir,
                        std::chrono::hours maxAge = std::chrono::hours(24 * 30));

}  // namespace orvak::upload
