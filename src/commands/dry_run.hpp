#pragma once
// `builds upload --dry-run`: the metadata and the files an upload would send, without any
// network call. The files come from the upload's own scan (without checksums and without its
// lines), so the preview sizes, refuses and excludes files as the upload does.

#include <string>

#include "builds/build_upload.hpp"
#include "logger/logger.hpp"
#include "upload/directory_scan.hpp"
#include "util/error.hpp"
#include "util/glob.hpp"
#include "util/json_decode.hpp"

namespace orvak::commands {

util::Status performDryRun(const builds::BuildUpload& request, const util::GlobSet& exclude = {});
// The dry run for scripts: the JSON document with the metadata, every file the upload would
// send (path and size, no cap) and every file left out, and the totals.
util::Result<util::OrderedJson> dryRunDocument(const builds::BuildUpload& request,
                                               const util::GlobSet& exclude = {});
// The members of a dry run that failed: status "failed", the values asked for, and null where
// the files would be.
util::OrderedJson dryRunFailureDocument(const builds::BuildUpload& request);
// "<label>: <value>" for each field the dry run shows, the local directory last.
void displayUploadRequest(const builds::BuildUpload& request, logger::Logger& log);

// What the preview lists: the files an upload would send, in walk order, and what the patterns
// leave out (files, and folders not walked), without reading any file's content.
util::Result<upload::DirectoryScan> scanForDryRun(const std::string& localDirectory,
                                                  const util::GlobSet& exclude);

}  // namespace orvak::commands
