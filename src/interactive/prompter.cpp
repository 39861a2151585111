/*
 * Asks the questions of an upload through a PromptUI and hands back each answer or error. Most
 * operations pass on a single prompt. The build type and executable path questions loop until the
 * answer holds up, and the major version question first builds its options from the service's
 * list. No answer is remembered between calls, so the caller carries the game ID and local
 * directory from one question to the next.
 */
#include "interactive/prompter.hpp"

#include <map>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "builds/uuid.hpp"
#include "util/console.hpp"
#include "util/fs.hpp"
#include "util/path.hpp"
#include "util/text.hpp"

namespace orvak::interactive {
namespace {

constexpr const char* kLocalDirectoryHelp =
    "The directory containing your game build files.\n\n"
    "  ⚠️  The directory's own folder name becomes the root folder inside the uploaded build.\n"
    "  Example: --local-directory PackagedBuilds/Windows → the build root on Orvak will be "
    "\"Windows/\"\n"
    "  This matches the website's upload behaviour.";

constexpr const char* kExecPathHelp =
    "The path to the game executable, relative to your --local-directory.\n"
    "Example: if local-directory is /builds/Windows and the exe is at "
    "/builds/Windows/game.exe, enter: game.exe";

constexpr const char* kMajorBuildWarning =
    "⚠️  Warning: If you proceed with a major build, this version will only be able to play "
    "Orvaks that were recorded on this version.\n";

Validator uuidValidator() {
  return [](const std::string& answer) -> std::optional<std::string> {
    if (builds::isValidUUID(answer)) return std::nullopt;
    return "Game ID must be a valid UUID (e.g. 550e8400-e29b-41d4-a716-446655440000)";
  };
}

// True for empty text too, so callers must test for emptiness themselves; signs, blanks and
// letters make it false.
bool allDigits(const std::string& text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

const util::Error ErrNoBuildsForGame("no builds found for game");

std::string extractMajorVersion(const std::string& version) {
  // Without a dot, find returns npos and substr takes the whole text, so "7" gives "7.0.0"; "v1.2"
  // gives an empty text because of its letter.
  std::string first = version.substr(0, version.find('.'));
  if (first.empty() || !allDigits(first)) return "";
  return first + ".0.0";
}

Prompter::Prompter(builds::Service& buildsService, PromptUI& ui, StepLines steps)
    : buildsService_(buildsService), ui_(ui), steps_(steps) {}

// required() stands first so that an empty line is told a value is missing rather than that the
// UUID is malformed.
util::Result<std::string> Prompter::promptGameID() {
  return ui_.input({
      .message = "Enter Game ID:",
      .help = "The ID of your game on the Orvak platform. Find it in Pelmora under your game's "
              "settings.",
      .validators = {required(), uuidValidator()},
  });
}

util::Result<builds::BuildCreationType> Prompter::promptBuildCreationType() {
  return ui_.select({
      .message = "Select build creation type:",
      .options = {"new", "sdkFree"},
      .defaultOption = "new",
      .help = "new: Complete build from scratch\nsdkFree: Performance testing without SDK",
  });
}

util::Result<builds::BuildType> Prompter::promptBuildType() {
  while (true) {
    auto answer = ui_.select({
        .message = "Select build type:",
        .options = {"minor", "major"},
        .help = "Minor builds are patches based on a major build. Major builds are full releases.",
    });
    // An error leaves the loop here, so an interrupt is not taken for a choice to ask about again.
    if (!answer) return answer;
    if (*answer != "major") return answer;

    util::writeStdout("\n");
    util::writeStdout(kMajorBuildWarning);
    util::writeStdout("\n");
    auto confirmed = ui_.confirm(
        {.message = "Do you want to continue with a major build?", .defaultValue = true});
    // A failed confirmation must end the question; only a plain No goes round the loop to the
    // list.
    if (!confirmed) return util::fail(confirmed.error());
    if (*confirmed) return answer;
  }
}

bool buildFailed(const std::string& status) {
  // The comparison is exact and case-sensitive: a status not in this list, even an unfamiliar one,
  // counts as failed.
  for (const char* fine : {"ready", "success", "complete", "pending", "uploading", ""}) {
    if (status == fine) return false;
  }
  return true;
}

util::Result<MajorBuild> Prompter::promptMajorVersion(const std::string& gameID) {
  if (steps_ == StepLines::Shown) util::writeStdout("\n📋 Fetching available major versions...\n");

  auto list =
      buildsService_.list({.gameVersionID = gameID, .sortBy = "createdAt", .sortOrder = "desc"});
  if (!list) return util::fail(util::errorf("failed to fetch builds: {}", list.error()));
  if (list->total.zero()) {
    return util::fail(
        util::errorf("{} {}: no builds found. Use the Game ID (the ID in the API path when you "
                     "list builds), not a "
                     "Build ID. Build IDs are the \"id\" of each build in the list",
                     ErrNoBuildsForGame, gameID));
  }

  // The records arrive newest first, so the first record of each major version is its newest;
  // a failed one gives way to the next that did not fail.
  auto versionOf = [](const builds::Build& b) -> const std::string& {
    // buildVersion wins over gameVersion. The explicit reference return type avoids a copy, and
    // the reference is good only as long as the build is.
    return b.buildVersion.empty() ? b.gameVersion : b.buildVersion;
  };
  // Points into list->data, which must stay unmodified until the return below reads the chosen
  // build.
  std::map<std::string, const builds::Build*> byMajor;
  // Keeps the order of first appearance for the options; the map would sort them as text, placing
  // 10.0.0 before 2.0.0.
  std::vector<std::string> majors;
  for (const auto& build : list->data) {
    const std::string& version = versionOf(build);
    if (version.empty()) continue;
    // The same cleaned text serves as map key and as option, so the answer can be looked up
    // exactly as displayed.
    std::string major = util::terminalSafe(extractMajorVersion(version));
    if (major.empty()) continue;
    // With records 2.1.0 failed, 2.0.3 ready, 2.0.1 ready and 1.4.0 failed, the entry 2.0.0 first
    // points at 2.1.0, moves to 2.0.3 and stays there, while 1.0.0 keeps the failed 1.4.0. emplace
    // copies the key, so major can be moved from afterwards.
    auto [it, added] = byMajor.emplace(major, &build);
    if (added) {
      majors.push_back(std::move(major));
    } else if (buildFailed(it->second->status) && !buildFailed(build.status)) {
      it->second = &build;
    }
  }
  // Builds may exist and still all be skipped above for a missing or non-numeric version; an empty
  // option list must not reach select.
  if (majors.empty()) {
    return util::fail(
        util::errorf("{}: no major versions available (buildVersion/gameVersion required), create "
                     "a major build first",
                     ErrNoBuildsForGame));
  }

  auto chosen = ui_.select({
      .message = "Select major version for this minor build:",
      .options = majors,
      .help = "Choose the major version from build version (e.g., 1.0.0) that this minor build "
              "belongs to",
      .pageSize = 10,
  });
  if (!chosen) return util::fail(chosen.error());
  auto it = byMajor.find(*chosen);
  if (it == byMajor.end())
    return util::fail(util::errorf("unknown major version {}", util::quote(*chosen)));
  // The build's full version is returned, not the option: choosing 2.0.0 in the example above
  // gives 2.0.3.
  return MajorBuild{it->second->id, versionOf(*it->second)};
}

util::Result<bool> Prompter::promptSwitchToMajorBuild() {
  return ui_.confirm({
      .message = "No major builds found for this game. Create a major build first (this will be "
                 "your first build)?",
      .defaultValue = true,
      .help =
          "Minor builds require an existing major build. Choose Yes to proceed as a major build.",
  });
}

util::Result<std::string> Prompter::promptGameVersion() {
  return ui_.input({
      .message = "Enter game version (e.g., 1.2.3):",
      .help = "The semantic version number for this build",
      .validators = {required()},
  });
}

util::Result<std::string> Prompter::promptSDKVersion() {
  return ui_.input({
      .message = "Enter SDK version:",
      .defaultValue = "4.0.21",
      .help = "The Orvak SDK version used in this build",
      .validators = {required()},
  });
}

util::Result<std::string> Prompter::promptLocalDirectory() {
  return ui_.input({
      .message = "Enter local build directory path:",
      .help = kLocalDirectoryHelp,
      .validators = {required()},
  });
}

util::Result<std::string> Prompter::promptExecPath(const std::string& localDirectory) {
  while (true) {
    auto answer = ui_.input({
        .message =
            "Enter executable path (relative to local directory, e.g. game.exe or bin/game.exe):",
        .help = kExecPathHelp,
        .validators = {required()},
    });
    // Errors leave before the answer is read, and without a directory there is nothing to resolve
    // the path against.
    if (!answer || localDirectory.empty()) return answer;

    std::string fullPath = util::joinPath(localDirectory, *answer);
    auto status = util::statPath(fullPath);
    // A failed lookup and a directory are both refused: bin/game.exe passes when it is a file,
    // while bin alone, being a folder, asks again.
    if (status && !status->isDir()) return answer;

    util::writeStdout(fmt::format("\n❌ File not found: {}\n", fullPath));
    util::writeStdout(
        fmt::format("   Please enter the path relative to {} and ensure the file exists.\n\n",
                    util::quote(localDirectory)));
  }
}

// No validators are given, so an empty line is an accepted answer.
util::Result<std::string> Prompter::promptChangesDescription() {
  return ui_.input({
      .message = "Enter changes description (optional, press Enter to skip):",
      .help = "A brief description of what changed in this build",
  });
}

util::Result<bool> Prompter::promptConfirmUpload() {
  return ui_.confirm({.message = "Proceed with upload?", .defaultValue = true});
}

util::Result<bool> Prompter::promptContinueUpload(std::string_view buildID, int64_t filesStored,
                                                  int64_t filesTotal) {
  return ui_.confirm({
      .message = fmt::format("An unfinished upload of this folder exists (build {}, {} of {} files "
                             "stored). Continue it?",
                             util::terminalSafe(buildID), filesStored, filesTotal),
      .defaultValue = true,
      .help = "Yes sends only what is missing to that build; No starts a new build.",
  });
}

}  // namespace orvak::interactive
