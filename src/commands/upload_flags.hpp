#pragma once
// The values of one `builds upload` run: filled by the flag parser, then by the project
// defaults and, on a terminal, by the interactive flow; the later steps read the merged values.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace orvak::commands {

struct UploadFlags {
  std::string gameVersionID;                // --game-id
  std::string execPath;                     // --exec-path
  std::string localDirectory;               // --local-directory
  std::string buildCreationType;            // --build-creation-type
  std::string buildType;                    // --build-type
  std::string gameVersion;                  // --game-version
  std::string sdkVersion;                   // --sdk-version
  std::string runtimeEnvironment;           // --runtime-environment
  std::string changesDescription;           // --changes-description
  std::string baseBuildID;                  // --base-build-id
  std::string majorBuildID;                 // --major-build-id
  std::string requestID;                    // --request-id
  bool noInteractive = false;               // --no-interactive
  bool dryRun = false;                      // --dry-run
  bool poll = false;                        // --poll
  int64_t intervalSecs = 10;                // --interval
  std::chrono::nanoseconds pollTimeout{0};  // --poll-timeout; zero: no limit
  bool skipFileRegistration = false;        // --skip-file-registration
  std::vector<std::string> exclude;         // --exclude, each time given
  // The project file's "exclude" list and the file itself, when one was read.
  std::vector<std::string> projectExclude;
  std::string projectFile;
};

}  // namespace orvak::commands
