#pragma once
// Where the files of one upload go: the build, and the build's root folder name, sent with each
// file as its base path. The orchestrator fills it once and hands it down to the transfers.

#include <string>

namespace orvak::upload {

struct UploadTarget {
  std::string buildId;
  std::string basePath;  // empty: each file's first path element (with a warning)
};

}  // namespace orvak::upload
