#pragma once
// `builds upload --dry-run`: the metadata and the files an upload would send, without any
// network call.

#include <cstdint>
#include <string>
#include <vector>

#include "builds/records.hpp"
#include "logger/logger.hpp"
#include "util/error.hpp"

namespace orvak::commands {

struct dryRunFile {
  std::string relativePath;  // root folder name, "/", the path below the local directory
  int64_t size = 0;
};

struct DryRunScan {
  std::vector<dryRunFile> files;
  int64_t totalSize = 0;
};

util::Status performDryRun(const builds::UploadRequest& request, const std::string& localDirectory);
void displayUploadRequest(const builds::UploadRequest& request, logger::Logger& log);
util::Result<DryRunScan> scanDirectoryForDryRun(const std::string& rootPath);

}  // namespace orvak::commands
