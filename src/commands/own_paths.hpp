#pragma once
// orvak's own files that no build may hold, for the scanner (see upload/scanner.hpp): the
// folder of its configuration and access token (~/.orvak), the configuration file read at
// start-up and the one --config names. The upload state's folders come from the state itself.

#include <string>
#include <vector>

#include "builds/build_upload.hpp"
#include "upload/scanner.hpp"
#include "util/glob.hpp"

namespace orvak::commands {

// Absolute paths, whether or not they exist.
std::vector<std::string> ownConfigPaths();

// What decides the files of this upload: its patterns, whether hidden files go too, and
// orvak's own paths (configuration and upload state).
upload::ScanRules scanRules(const builds::BuildUpload& request, const util::GlobSet& exclude);

}  // namespace orvak::commands
