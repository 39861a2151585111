#pragma once
// The `orvak builds upload` command that repeats an interactive upload without prompts, shown
// to the user before the final confirmation for use in scripts and CI pipelines.

#include <string>

namespace orvak::commands {

// One piece per line, every line but the last ending in " \"; quoted values use the "%q" form,
// the build type and creation type are written bare. Empty optional values are left out; the
// text ends with --no-interactive and no line break.
std::string generateCLICommand(const std::string& gameVersionID, const std::string& buildType,
                               const std::string& buildCreationType, const std::string& gameVersion,
                               const std::string& sdkVersion, const std::string& majorBuildID,
                               const std::string& baseBuildID, const std::string& execPath,
                               const std::string& localDirectory,
                               const std::string& changesDescription, bool skipFileRegistration);

}  // namespace orvak::commands
