#pragma once
// The files a `builds upload` leaves out: patterns given with --exclude (as often as needed) and
// in the "exclude" list of the project file add up. They are checked before anything is asked or
// sent, and may never take the build's executable.

#include <string>
#include <vector>

#include "commands/upload_flags.hpp"
#include "util/error.hpp"
#include "util/glob.hpp"

namespace orvak::commands {

// The run's patterns: those of the flags, then those of the project file not given already.
std::vector<std::string> excludePatterns(const UploadFlags& flags);

// The run's patterns parsed; the first refused one fails with where it came from, as in
// "invalid exclude pattern "**.pdb" (from --exclude): <reason>".
util::Result<util::GlobSet> parseExcludes(const UploadFlags& flags);

// Fails when a pattern takes the executable: the build can't run without it.
util::Status checkExecNotExcluded(const UploadFlags& flags, const util::GlobSet& exclude);

}  // namespace orvak::commands
