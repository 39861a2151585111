#pragma once
// The per-project upload defaults kept in orvak.json, found in the working directory or one of
// its parents.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.hpp"

namespace orvak::config {

struct ProjectConfig {
  std::string GameVersionID;                 // "game_id"
  std::string ExecPath;                      // "exec_path"
  std::string LocalDirectory;                // "local_directory"
  std::string BuildType;                     // "build_type"
  std::string BuildCreationType;             // "build_creation_type"
  std::string GameVersion;                   // "game_version"
  std::string SDKVersion;                    // "sdk_version"
  std::string RuntimeEnvironment;            // "runtime_environment"
  std::string ChangesDescription;            // "changes_description"
  std::string MajorBuildID;                  // "major_build_id"
  std::optional<bool> SkipFileRegistration;  // "skip_file_registration"
  std::vector<std::string> Exclude;          // "exclude": patterns of files never uploaded
  // Keys of the file that match no key the tool reads (regardless of letter case), in the
  // file's order; the file is still read.
  std::vector<std::string> UnknownKeys;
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
    "exclude",
};

inline constexpr const char* kProjectConfigFileName = "orvak.json";

// The template written by `config init` (276 bytes).
extern const char* const kProjectConfigTemplate;

struct ProjectConfigSearch {
  std::optional<ProjectConfig> config;  // none when no file was found
  std::string path;                     // the file read, or empty
};

// Parses the content of a project file.
util::Result<ProjectConfig> ParseProjectConfig(const std::string& content);

// Looks for orvak.json in startDir and its parents, up to the home directory (whose own file
// is still tried) or the root. A file that exists but can't be parsed ends the search with
// "failed to parse <path>: <cause>".
util::Result<ProjectConfigSearch> LoadProjectConfig(const std::string& startDir);

}  // namespace orvak::config
