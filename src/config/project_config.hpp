#pragma once
// The per-project upload defaults kept in orvak.json, found in the working directory or one of
// its parents.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.hpp"

namespace orvak::config {

struct ProjectConfig {
  std::string gameVersionID;                 // "game_id"
  std::string execPath;                      // "exec_path"
  std::string localDirectory;                // "local_directory"
  std::string buildType;                     // "build_type"
  std::string buildCreationType;             // "build_creation_type"
  std::string gameVersion;                   // "game_version"
  std::string sdkVersion;                    // "sdk_version"
  std::string runtimeEnvironment;            // "runtime_environment"
  std::string changesDescription;            // "changes_description"
  std::string majorBuildID;                  // "major_build_id"
  std::optional<bool> skipFileRegistration;  // "skip_file_registration"
  std::optional<bool> includeHidden;         // "include_hidden": hidden/system files are sent
  std::vector<std::string> exclude;          // "exclude": patterns of files never uploaded
  // Keys of the file that match no key the tool reads (regardless of letter case), in the
  // file's order; the file is still read.
  std::vector<std::string> unknownKeys;
};

// Every key of orvak.json the tool reads.
inline constexpr std::string_view kProjectConfigKeys[] = {
    "game_id",
    "exec_path",
    "local_directory",
    "build_type",
    "build_creation_type",
    "game_version",
    "sdk_version",
    "runtime_environment",
    "changes_description",
    "major_build_id",
    "skip_file_registration",
    "include_hidden",
    "exclude",
};

inline constexpr const char* kProjectConfigFileName = "orvak.json";

// The template written by `config init` (276 bytes).
extern const char* const kProjectConfigTemplate;

// The largest orvak.json read; a larger one is no project file.
inline constexpr int64_t kMaxProjectConfigBytes = 1 << 20;

struct ProjectConfigSearch {
  std::optional<ProjectConfig> config;  // none when no file was found
  std::string path;                     // the file read, or empty
  // One line per orvak.json passed over on the way (another user's file, a named pipe, one
  // over kMaxProjectConfigBytes), for the caller to show as warnings.
  std::vector<std::string> ignored;
};

// Parses the content of a project file.
util::Result<ProjectConfig> parseProjectConfig(const std::string& content);

// Looks for orvak.json in startDir and its parents, up to the home directory (whose own file
// is still tried) or the root. Only a regular file (after links) of at most
// kMaxProjectConfigBytes, owned by the user or by root, is read; opening one never blocks. Any
// other is passed over with a line in `ignored`. A file read that can't be parsed ends the
// search with "failed to parse <path>: <cause>".
util::Result<ProjectConfigSearch> loadProjectConfig(const std::string& startDir);

}  // namespace orvak::config
