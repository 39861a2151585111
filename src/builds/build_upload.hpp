#pragma once
// One build upload as the user asked for it: filled once from the flags, orvak.json and the
// prompts, then read by the dry run, the command echo, the interactive summary and the upload
// itself. The builds API's body (UploadRequest) is made from it.

#include <string>
#include <vector>

#include "builds/records.hpp"

namespace orvak::builds {

struct BuildUpload {
  std::string gameVersionID;
  std::string execPath;  // below localDirectory, written as the scan names the build's files
  std::string localDirectory;
  std::string gameVersion;
  std::string sdkVersion;
  std::string runtimeEnvironment;
  std::string changesDescription;
  std::string baseBuildID;
  std::string majorBuildID;
  std::string requestID;
  builds::BuildCreationType buildCreationType;
  builds::BuildType buildType;
  bool skipFileRegistration = false;
  std::vector<std::string> exclude;  // patterns of files left out, below the local directory
  bool includeHidden = false;        // hidden and system files are sent too, not skipped
  // Continue an unfinished upload of the same folder and game (--resume), or of this build
  // (--resume-build-id), instead of creating a build.
  bool resume = false;
  std::string resumeBuildID;
};

// The builds API's body for this upload; the base path is the local directory's root folder.
UploadRequest uploadRequestOf(const BuildUpload& upload);

}  // namespace orvak::builds
