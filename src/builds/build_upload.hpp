#pragma once
// One build upload as the user asked for it: filled once from the flags, orvak.json and the
// prompts, then read by the dry run, the command echo, the interactive summary and the upload
// itself. The builds API's body (UploadRequest) is made from it.

#include <string>
#include <vector>

#include "builds/records.hpp"

namespace orvak::util {
struct Interruption;
}

namespace orvak::builds {

struct BuildUpload {
  std::string GameVersionID;
  std::string ExecPath;  // below LocalDirectory, written as the scan names the build's files
  std::string LocalDirectory;
  std::string GameVersion;
  std::string SDKVersion;
  std::string RuntimeEnvironment;
  std::string ChangesDescription;
  std::string BaseBuildID;
  std::string MajorBuildID;
  std::string RequestID;
  builds::BuildCreationType BuildCreationType;
  builds::BuildType BuildType;
  bool SkipFileRegistration = false;
  std::vector<std::string> Exclude;  // patterns of files left out, below the local directory
  // Asked by the transfers: an interrupted run starts no new file or part. None: never.
  const util::Interruption* Interruption = nullptr;
};

// The builds API's body for this upload; the base path is the local directory's root folder.
UploadRequest uploadRequestOf(const BuildUpload& upload);

}  // namespace orvak::builds
