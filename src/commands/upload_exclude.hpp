#pragma once
// The files a `builds upload` leaves out: patterns given with --exclude (as often as needed) and
// in the "exclude" list of the project file add up. They are checked before anything is asked or
// sent; the executable's check (upload/exec_path_validate.hpp) refuses a pattern that takes it.

#include <string>
#include <string_view>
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

// Where a pattern of the run was given: "--exclude" or the project file's path.
std::string patternSource(const UploadFlags& flags, std::string_view pattern);

}  // namespace orvak::commands
