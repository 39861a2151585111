#pragma once
// `builds upload`: gathers a build's metadata from flags, the project file and (on a terminal)
// prompts, checks it, then previews the upload or creates the build and uploads its files, and
// on request waits for the platform to finish processing it.

#include <memory>
#include <string>
#include <vector>

#include "cli/command.hpp"
#include "commands/output_format.hpp"
#include "commands/platform.hpp"
#include "commands/transfer_progress.hpp"
#include "commands/upload_flags.hpp"
#include "commands/upload_result.hpp"

namespace orvak::commands {

std::unique_ptr<cli::Command> uploadCmd(std::shared_ptr<Platform> platform);

// The command's action over the parsed flags. In JSON mode `output` is handed the document: the
// dry run's preview, or what the run achieved (as far as it got, when it fails).
util::Status runUpload(UploadFlags& flags, Platform& platform, CommandOutput& output);

// Creates the build and uploads its files; returns the build's ID. The summary gives the time
// since `started`, when the command began its work; a continuation line of a run that stopped
// repeats `runFlags` (the output format and the poll) beside the upload's values.
util::Result<std::string> uploadBuild(Platform& platform, builds::BuildUpload request,
                                      ProgressClock::time_point started = ProgressClock::now(),
                                      UploadResult* result = nullptr,
                                      const std::vector<std::string>& runFlags = {});

// Whether every value a non-interactive run needs is present.
bool hasAllParams(const builds::BuildUpload& request);

util::Status validateBuildTypes(const std::string& buildCreationType, const std::string& buildType);
util::Status validateRequiredFields(const std::string& buildCreationType,
                                    const std::string& buildType, const std::string& gameVersion,
                                    const std::string& sdkVersion, const std::string& majorBuildID);

}  // namespace orvak::commands
