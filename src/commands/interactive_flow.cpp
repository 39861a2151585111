#include "commands/interactive_flow.hpp"

#include <fmt/format.h>

#include "builds/base_path.hpp"
#include "commands/cli_echo.hpp"
#include "commands/upload_fields.hpp"
#include "util/console.hpp"
#include "util/text.hpp"

namespace orvak::commands {
namespace {

void blankLine() {
  util::writeStdout("\n");
}

// A minor build needs the major build it patches; a game without one may switch to a major
// build instead.
util::Status chooseMajorBuild(builds::BuildUpload& upload, interactive::Prompter& prompter,
                              logger::Logger& log) {
  auto major = prompter.PromptMajorVersion(upload.GameVersionID);
  if (major) {
    upload.MajorBuildID = *major;
    blankLine();
    log.Success("Selected major version: {}", util::terminalSafe(upload.MajorBuildID));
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
  upload.BuildType = "major";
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

void printSummary(const builds::BuildUpload& upload, logger::Logger& log) {
  blankLine();
  log.Info("📋 Upload Summary:");
  // The values line up in one column after the longest label, "Build Creation Type:".
  auto line = [&log](std::string_view label, const std::string& value) {
    log.Info("  {:<21}{}", fmt::format("{}:", label), value);
  };
  for (const UploadField& field : uploadFields()) {
    const std::string& value = upload.*field.value;
    if (field.summary == Shown::Always || (field.summary == Shown::WhenSet && !value.empty()))
      line(field.summaryLabel, util::terminalSafe(value));
    if (field.value == &builds::BuildUpload::LocalDirectory)
      line("Upload Root Folder", util::terminalSafe(builds::deriveBasePath(upload.LocalDirectory)));
  }
  if (!upload.Exclude.empty()) {
    std::string patterns;
    for (const std::string& pattern : upload.Exclude)
      patterns += (patterns.empty() ? "" : " ") + util::quote(pattern);
    line("Exclude", patterns);
  }
  if (upload.SkipFileRegistration) line("File Registration", "SKIPPED (exec-only)");
  blankLine();
}

void printCommandEcho(const builds::BuildUpload& upload, logger::Logger& log) {
  log.Info("💡 CLI command for non-interactive use:");
  log.Info("   {}", generateCLICommand(upload));
  blankLine();
}

util::Status askMissingValues(builds::BuildUpload& upload, interactive::Prompter& prompter,
                              logger::Logger& log) {
  if (auto st =
          fillIfEmpty(upload.GameVersionID, "game ID", [&] { return prompter.PromptGameID(); });
      !st) {
    return st;
  }
  if (auto st = fillIfEmpty(upload.BuildCreationType, "build creation type",
                            [&] { return prompter.PromptBuildCreationType(); });
      !st) {
    return st;
  }
  if (auto st =
          fillIfEmpty(upload.BuildType, "build type", [&] { return prompter.PromptBuildType(); });
      !st) {
    return st;
  }
  // A minor build from a flag or the project file is asked for its major build too.
  if (upload.BuildType == "minor" && upload.MajorBuildID.empty()) {
    if (auto st = chooseMajorBuild(upload, prompter, log); !st) return st;
  }
  if (auto st = fillIfEmpty(upload.GameVersion, "game version",
                            [&] { return prompter.PromptGameVersion(); });
      !st) {
    return st;
  }
  if (upload.BuildCreationType != "sdkFree") {
    if (auto st = fillIfEmpty(upload.SDKVersion, "SDK version",
                              [&] { return prompter.PromptSDKVersion(); });
        !st) {
      return st;
    }
  }
  if (auto st = fillIfEmpty(upload.LocalDirectory, "local directory",
                            [&] { return prompter.PromptLocalDirectory(); });
      !st) {
    return st;
  }
  if (auto st = fillIfEmpty(upload.ExecPath, "exec path",
                            [&] { return prompter.PromptExecPath(upload.LocalDirectory); });
      !st) {
    return st;
  }
  return fillIfEmpty(upload.ChangesDescription, "changes description",
                     [&] { return prompter.PromptChangesDescription(); });
}

}  // namespace

util::Result<FlowOutcome> runInteractiveFlow(builds::BuildUpload& upload,
                                             interactive::Prompter& prompter, logger::Logger& log) {
  log.Info("🎮 Orvak Build Upload - Interactive Mode");
  blankLine();
  log.Info(
      "💡 Tip: Game ID is the identifier of your game, found on the Environments page in Pelmora. "
      "It is not the "
      "same as a Build ID.");
  blankLine();

  if (auto st = askMissingValues(upload, prompter, log); !st) return util::fail(st.error());

  printSummary(upload, log);
  printCommandEcho(upload, log);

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
