/*
 * Holds two constant tables that tie values of the upload record to their flags, project file keys
 * and display text, and hands them out as views. Rows reach the values through pointers to
 * members, so code walking a table can read or fill a record without naming its fields. Table
 * order is itself data; the preview, which needs another order, gets a sorted list of pointers to
 * the same rows.
 */
#include "commands/upload_fields.hpp"

#include <algorithm>
#include <array>

namespace orvak::commands {
namespace {

using builds::BuildUpload;
using config::ProjectConfig;

// Rows are filled by position, so neighbours of one type, such as the last two Shown values
// (summary, then echo), can be swapped without a compile error. A row without a project key has a
// null member pointer beside it, which must be tested before use: base-build-id and request-id are
// such rows. A null summary label goes with a summary of Shown::Never.
const UploadField kFields[] = {
    {"game-id", &BuildUpload::gameVersionID,
     "Game ID — the identifier for the game version on the Orvak platform (NOT a Build ID; build "
     "IDs are returned by `orvak builds list`)",
     "game_id", &ProjectConfig::gameVersionID, "Game ID", Shown::Always, 0, "gameId", "Game ID",
     Shown::Always, Shown::Always},
    {"build-type", &BuildUpload::buildType, "Build type: major or minor", "build_type",
     &ProjectConfig::buildType, "Build Type", Shown::WhenSet, 3, "buildType", "Build Type",
     Shown::Always, Shown::Always},
    {"build-creation-type", &BuildUpload::buildCreationType,
     "Build creation type: new or sdkFree (default: new). Modification builds are not supported "
     "from CLI—use Pelmora.",
     "build_creation_type", &ProjectConfig::buildCreationType, "Build Creation Type",
     Shown::WhenSet, 2, "buildCreationType", "Build Creation Type", Shown::Always, Shown::Always},
    {"game-version", &BuildUpload::gameVersion, "Game version (e.g., 1.2.3)", "game_version",
     &ProjectConfig::gameVersion, "Game Version", Shown::WhenSet, 4, nullptr, "Game Version",
     Shown::Always, Shown::Always},
    {"sdk-version", &BuildUpload::sdkVersion,
     "SDK version (e.g., 2.0.0) - not required for sdkFree builds", "sdk_version",
     &ProjectConfig::sdkVersion, "SDK Version", Shown::WhenSet, 5, nullptr, "SDK Version",
     Shown::WhenSet, Shown::WhenSet},
    {"major-build-id", &BuildUpload::majorBuildID,
     "Major build ID for minor builds (required if build-type=minor)", "major_build_id",
     &ProjectConfig::majorBuildID, "Major Build ID", Shown::WhenSet, 9, nullptr, "Major Build ID",
     Shown::WhenSet, Shown::WhenSet},
    {"base-build-id", &BuildUpload::baseBuildID,
     "Reserved for modification builds (modification not supported from CLI—use Pelmora)", nullptr,
     nullptr, "Base Build ID", Shown::WhenSet, 8, nullptr, nullptr, Shown::Never, Shown::WhenSet},
    {"exec-path", &BuildUpload::execPath,
     "Path to the game executable, relative to --local-directory (e.g. game.exe or bin/game)",
     "exec_path", &ProjectConfig::execPath, "Executable Path", Shown::Always, 1, "execPath",
     "Exec Path", Shown::Always, Shown::Always},
    {"local-directory", &BuildUpload::localDirectory,
     "Local directory containing build files. The directory's own folder name becomes the root "
     "folder inside the uploaded build (e.g. --local-directory PackagedBuilds/Windows → root "
     "folder is \"Windows\")",
     "local_directory", &ProjectConfig::localDirectory, "Local Directory", Shown::Always, 11,
     "localDirectory", "Local Directory", Shown::Always, Shown::Always},
    {"changes-description", &BuildUpload::changesDescription,
     "Description of changes in this build", "changes_description",
     &ProjectConfig::changesDescription, "Changes Description", Shown::WhenSet, 7, nullptr,
     "Changes", Shown::WhenSet, Shown::WhenSet},
    {"runtime-environment", &BuildUpload::runtimeEnvironment,
     "Runtime environment (e.g., windows, linux)", "runtime_environment",
     &ProjectConfig::runtimeEnvironment, "Runtime Environment", Shown::WhenSet, 6, nullptr, nullptr,
     Shown::Never, Shown::Never},
    {"request-id", &BuildUpload::requestID, "Request ID for tracking", nullptr, nullptr,
     "Request ID", Shown::WhenSet, 10, nullptr, nullptr, Shown::Never, Shown::Never},
};

// Taken from the table, so the array in previewOrder grows with it.
constexpr size_t kFieldCount = std::size(kFields);

// The project value is an optional but the record's is a plain bool, so a key left out can be told
// from an explicit false only on the project side.
const UploadSwitch kSwitches[] = {
    {"skip-file-registration", &BuildUpload::skipFileRegistration,
     "Skip registering individual build files; only the executable is registered",
     "skip_file_registration", &ProjectConfig::skipFileRegistration, "File Registration",
     "SKIPPED (exec-only)"},
    {"include-hidden", &BuildUpload::includeHidden,
     "Upload hidden and system files too (names starting with \".\", Thumbs.db, desktop.ini), "
     "which are skipped otherwise (\"include_hidden\" of orvak.json)",
     "include_hidden", &ProjectConfig::includeHidden, "Hidden Files", "INCLUDED"},
};

}  // namespace

std::span<const UploadField> uploadFields() {
  return kFields;
}

std::span<const UploadSwitch> uploadSwitches() {
  return kSwitches;
}

std::span<const UploadField* const> previewOrder() {
  // Built once, on the first call, and kept for the program's life: the returned span points into
  // this array, and an ordinary local would leave it dangling.
  static const auto order = [] {
    std::array<const UploadField*, kFieldCount> rows{};
    for (size_t i = 0; i < kFieldCount; ++i) rows[i] = &kFields[i];
    // Ranks 0 to 11 are each used once; std::sort does not keep the order of equals, so a repeated
    // rank would leave those rows in no fixed order. Here game-id (0) comes first, exec-path (1)
    // moves up from eighth in the table, and local-directory (11) ends the list.
    std::sort(rows.begin(), rows.end(), [](const UploadField* a, const UploadField* b) {
      return a->previewRank < b->previewRank;
    });
    return rows;
  }();
  return order;
}

}  // namespace orvak::commands
