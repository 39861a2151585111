#pragma once
// The build's executable, checked once where the upload's values are complete: it must lie
// inside the local directory, exist there as a file, be something Windows can launch, and not
// be left out by an exclude pattern.

#include <functional>
#include <string>
#include <string_view>

#include "util/error.hpp"
#include "util/glob.hpp"

namespace orvak::upload {

// True when the last element of the path ends in .exe, .cmd or .bat (any case); backslashes
// count as separators.
bool hasWindowsLauncherExtension(const std::string& path);

// The executable's path written the way the scan writes the paths of the build's files: "."
// elements and doubled separators dropped, inner ".." resolved, and on Windows "\" written as
// "/". "./game.exe" becomes "game.exe", so the registered entry names the stored object. An empty
// path stays empty.
std::string normalizeExecPath(const std::string& execPath);

// Where an exclude pattern was given ("--exclude" or the project file), for the message.
using PatternSource = std::function<std::string(std::string_view pattern)>;

// The executable's path normalized as above, once it is checked; each failure names the
// normalized path: "exec-path "x" leads outside local-directory ...", "... does not exist inside
// local-directory ...", "... resolves to a directory, not a file ...", "exec-path "x" must end
// with .exe, .cmd, or .bat", "exec-path "x" matches the exclude pattern ...".
util::Result<std::string> checkExecPath(const std::string& localDirectory,
                                        const std::string& execPath, const util::GlobSet& exclude,
                                        const PatternSource& sourceOf);

}  // namespace orvak::upload
