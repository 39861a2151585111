#pragma once
// The scan of a build directory into the files an upload sends: the ordered walk below the
// directory, hidden and system files left out, each file named below the directory's parent
// ("MyGame/Data/level1.pak") and sized by what reading it gives (a link by its target). The
// upload and the dry run share it, so the preview lists what the upload would send and fails
// where the upload would fail.

#include <cstdint>
#include <string>
#include <vector>

#include "api/upload_file.hpp"
#include "upload/observer.hpp"
#include "util/error.hpp"

namespace orvak::api {

struct ScanOptions {
  // Reads every file for its CRC-64/NVME (the upload); without, each file is only opened, which
  // fails where reading it would fail, and sized (the dry run).
  bool checksums = true;
  // Hears the scan's narration (the root, every skipped file, every checksum); none when null.
  upload::UploadObserver* observer = nullptr;
};

struct DirectoryScan {
  std::string rootName;  // the last element of the absolute directory
  std::vector<UploadFile> files;
  int64_t totalSize = 0;
};

util::Result<DirectoryScan> scanBuildDirectory(const std::string& rootPath, const ScanOptions& options);

}  // namespace orvak::api
