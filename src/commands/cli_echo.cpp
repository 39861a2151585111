#include "commands/cli_echo.hpp"

#include <vector>

#include "util/text.hpp"

namespace orvak::commands {

std::string generateCLICommand(const std::string& gameVersionID, const std::string& buildType,
                               const std::string& buildCreationType, const std::string& gameVersion,
                               const std::string& sdkVersion, const std::string& majorBuildID,
                               const std::string& baseBuildID, const std::string& execPath,
                               const std::string& localDirectory,
                               const std::string& changesDescription, bool skipFileRegistration) {
  std::vector<std::string> pieces;
  pieces.push_back("orvak builds upload");
  pieces.push_back("--game-id " + util::quote(gameVersionID));
  pieces.push_back("--build-type " + buildType);
  pieces.push_back("--build-creation-type " + buildCreationType);
  pieces.push_back("--game-version " + util::quote(gameVersion));
  if (!sdkVersion.empty()) pieces.push_back("--sdk-version " + util::quote(sdkVersion));
  if (!majorBuildID.empty()) pieces.push_back("--major-build-id " + util::quote(majorBuildID));
  if (!baseBuildID.empty()) pieces.push_back("--base-build-id " + util::quote(baseBuildID));
  pieces.push_back("--exec-path " + util::quote(execPath));
  pieces.push_back("--local-directory " + util::quote(localDirectory));
  if (!changesDescription.empty())
    pieces.push_back("--changes-description " + util::quote(changesDescription));
  if (skipFileRegistration) pieces.push_back("--skip-file-registration");
  pieces.push_back("--no-interactive");

  std::string command;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) command += " \\\n  ";
    command += pieces[i];
  }
  return command;
}

}  // namespace orvak::commands
