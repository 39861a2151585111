#pragma once
// `builds upload --dry-run`: the metadata and the files an upload would send, without any
// network call. The files come from the upload's own scan (without checksums and without its
// lines), so the preview sizes and refuses files as the upload does.

#include <string>

#include "builds/records.hpp"
#include "logger/logger.hpp"
#include "util/error.hpp"

namespace orvak::commands {

util::Status performDryRun(const builds::UploadRequest& request, const std::string& localDirectory);
// The dry run for scripts: one JSON document on standard output with the metadata, every file
// the upload would send (path and size, no cap) and every file left out, and the totals.
util::Status writeDryRunJson(const builds::UploadRequest& request, const std::string& localDirectory);
void displayUploadRequest(const builds::UploadRequest& request, logger::Logger& log);

}  // namespace orvak::commands
