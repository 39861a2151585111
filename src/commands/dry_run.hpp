#pragma once
// `builds upload --dry-run`: the metadata and the files an upload would send, without any
// network call. The files come from the upload's own scan (without checksums and without its
// lines), so the preview sizes, refuses and excludes files as the upload does.

#include <string>

#include "builds/build_upload.hpp"
#include "logger/logger.hpp"
#include "upload/scanner.hpp"
#include "util/error.hpp"
#include "util/glob.hpp"
#include "util/json_decode.hpp"

namespace orvak::commands {

util::Status performDryRun(const builds::BuildUpload& request, const util::GlobSet& exclude,
                           logger::Logger& log);
// The dry run for scripts: the JSON document with the metadata, every file the upload would
// send (path and size, no cap), every file left out (excluded or skipped), the links to files
// outside the folder, and the totals.
util::Result<util::OrderedJson> dryRunDocument(const builds::BuildUpload& request,
                                               const util::GlobSet& exclude = {});
// The members of a dry run that failed: status "failed", the values asked for, and null where
// the files would be.
util::OrderedJson dryRunFailureDocument(const builds::BuildUpload& request);
// "<label>: <value>" for each field the dry run shows, the local directory last.
void displayUploadRequest(const builds::BuildUpload& request, logger::Logger& log);

// What the preview lists: the upload's own listing of the folder (the files it would send, in
// walk order, what it leaves out, the links that lead outside), without reading any file's
// content; it refuses what the upload would refuse, with the same words.
util::Result<upload::DirectoryScan> scanForDryRun(const builds::BuildUpload& request,
                                                  const util::GlobSet& exclude);

// Why an entry was skipped, in the dry run's words ("system file").
std::string_view skipReasonText(upload::SkipReason reason);
// The same for scripts ("hidden", "system", "state").
std::string_view skipReasonKey(upload::SkipReason reason);

}  // namespace orvak::commands
