#include "commands/interactive_flow.hpp"

#include "builds/base_path.hpp"
#include "commands/cli_echo.hpp"
#include "commands/upload_exclude.hpp"
#include "util/console.hpp"
#include "util/text.hpp"

namespace orvak::commands {
namespace {

void blankLine() {
  util::writeStdout("\n");
}

// A minor build needs the major build it patches; a game without one may switch to a major
// build instead.
util::Status chooseMajorBuild(UploadFlags& flags, interactive::Prompter& prompter,
                              logger::Logger& log) {
  auto major = prompter.PromptMajorVersion(flags.gameVersionID);
  if (major) {
    flags.majorBuildID = *major;
    blankLine();
    log.Success("Selected major version: {}", util::terminalSafe(flags.majorBuildID));
    return {};
  }
  if (!major.error().is(interactive::ErrNoBuildsForGame)) {
    return util::fail(util::errorf("failed to select major version: {}", major.error()));
  }
  auto switchToMajor = prompter.PromptSwitchToMajorBuild();
  if (!switchToMajor) {
    return util::fail(util::errorf("failed to prompt: {}", switchToMajor.error()));
  }
  if (!*switchToMajor) {
    return util::fail(util::errorf("cannot create minor build without an existing major build: {}",
                                   major.error()));
  }
  flags.buildType = "major";
  blankLine();
  log.Success("Proceeding as major build (first build for this game).");
  return {};
}

// Asks `ask` when `value` is empty and stores the answer; a failure is wrapped with `what`.
template <class Ask>
util::Status fillIfEmpty(std::string& value, const char* what, Ask ask) {
  if (!value.empty()) return {};
  auto answer = ask();
  if (!answer) return util::fail(util::errorf("failed to get {}: {}", what, answer.error()));
  value = *answer;
  return {};
}

void printSummary(const UploadFlags& flags, logger::Logger& log) {
  blankLine();
  log.Info("📋 Upload Summary:");
  log.Info("  Game ID:             {}", util::terminalSafe(flags.gameVersionID));
  log.Info("  Build Type:          {}", util::terminalSafe(flags.buildType));
  log.Info("  Build Creation Type: {}", util::terminalSafe(flags.buildCreationType));
  log.Info("  Game Version:        {}", util::terminalSafe(flags.gameVersion));
  if (!flags.sdkVersion.empty())
    log.Info("  SDK Version:         {}", util::terminalSafe(flags.sdkVersion));
  if (!flags.majorBuildID.empty())
    log.Info("  Major Build ID:      {}", util::terminalSafe(flags.majorBuildID));
  log.Info("  Exec Path:           {}", util::terminalSafe(flags.execPath));
  log.Info("  Local Directory:     {}", util::terminalSafe(flags.localDirectory));
  log.Info("  Upload Root Folder:  {}",
           util::terminalSafe(builds::deriveBasePath(flags.localDirectory)));
  if (!flags.changesDescription.empty())
    log.Info("  Changes:             {}", util::terminalSafe(flags.changesDescription));
  if (auto exclude = excludePatterns(flags); !exclude.empty()) {
    std::string patterns;
    for (const std::string& pattern : exclude)
      patterns += (patterns.empty() ? "" : " ") + util::quote(pattern);
    log.Info("  Exclude:             {}", patterns);
  }
  if (flags.skipFileRegistration) log.Info("  File Registration:   SKIPPED (exec-only)");
  blankLine();
}

void printCommandEcho(const UploadFlags& flags, logger::Logger& log) {
  std::string command = generateCLICommand(
      flags.gameVersionID, flags.buildType, flags.buildCreationType, flags.gameVersion,
      flags.sdkVersion, flags.majorBuildID, flags.baseBuildID, flags.execPath, flags.localDirectory,
      flags.changesDescription, flags.skipFileRegistration, excludePatterns(flags));
  log.Info("💡 CLI command for non-interactive use:");
  log.Info("   {}", command);
  blankLine();
}

util::Status askMissingValues(UploadFlags& flags, interactive::Prompter& prompter,
                              logger::Logger& log) {
  if (auto st =
          fillIfEmpty(flags.gameVersionID, "game ID", [&] { return prompter.PromptGameID(); });
      !st) {
    return st;
  }
  if (auto st = fillIfEmpty(flags.buildCreationType, "build creation type",
                            [&] { return prompter.PromptBuildCreationType(); });
      !st) {
    return st;
  }
  if (auto st =
          fillIfEmpty(flags.buildType, "build type", [&] { return prompter.PromptBuildType(); });
      !st) {
    return st;
  }
  // A minor build from a flag or the project file is asked for its major build too.
  if (flags.buildType == "minor" && flags.majorBuildID.empty()) {
    if (auto st = chooseMajorBuild(flags, prompter, log); !st) return st;
  }
  if (auto st = fillIfEmpty(flags.gameVersion, "game version",
                            [&] { return prompter.PromptGameVersion(); });
      !st) {
    return st;
  }
  if (flags.buildCreationType != "sdkFree") {
    if (auto st = fillIfEmpty(flags.sdkVersion, "SDK version",
                              [&] { return prompter.PromptSDKVersion(); });
        !st) {
      return st;
    }
  }
  if (auto st = fillIfEmpty(flags.localDirectory, "local directory",
                            [&] { return prompter.PromptLocalDirectory(); });
      !st) {
    return st;
  }
  if (auto st = fillIfEmpty(flags.execPath, "exec path",
                            [&] { return prompter.PromptExecPath(flags.localDirectory); });
      !st) {
    return st;
  }
  return fillIfEmpty(flags.changesDescription, "changes description",
                     [&] { return prompter.PromptChangesDescription(); });
}

}  // namespace

util::Result<FlowOutcome> runInteractiveFlow(UploadFlags& flags, interactive::Prompter& prompter,
                                             logger::Logger& log) {
  log.Info("🎮 Orvak Build Upload - Interactive Mode");
  blankLine();
  log.Info(
      "💡 Tip: Game ID is the identifier of your game, found on the Environments page in Pelmora. "
      "It is not the "
      "same as a Build ID.");
  blankLine();

  if (auto st = askMissingValues(flags, prompter, log); !st) return util::fail(st.error());

  printSummary(flags, log);
  printCommandEcho(flags, log);

  auto confirmed = prompter.PromptConfirmUpload();
  if (!confirmed) return util::fail(util::errorf("confirmation failed: {}", confirmed.error()));
  if (!*confirmed) {
    log.Warning("Upload cancelled by user");
    return FlowOutcome::Cancelled;
  }
  blankLine();
  return FlowOutcome::Proceed;
}

}  // namespace orvak::commands
