/*
 * Fills the gaps in an upload request by prompting, then shows the result and asks for consent.
 * runInteractiveFlow calls askMissingValues, which writes each answer straight into the caller's
 * upload, so the summary, the echoed command and the later upload work from the same values. The
 * first prompt that fails ends the flow, and answers given before it stay in the upload.
 */
#include "commands/interactive_flow.hpp"

#include <fmt/format.h>

#include "builds/base_path.hpp"
#include "commands/cli_echo.hpp"
#include "commands/upload_fields.hpp"
#include "util/console.hpp"
#include "util/text.hpp"

namespace orvak::commands {
namespace {

// Quiet mode keeps the prompts and the warnings only: no blank lines between groups either.
void blankLine(const logger::Logger& log) {
  if (!log.quiet()) util::writeStdout("\n");
}

// A minor build needs the major build it patches; a game without one may switch to a major
// build instead.
util::Status chooseMajorBuild(builds::BuildUpload& upload, interactive::Prompter& prompter,
                              logger::Logger& log) {
  // The prompt works on one game, so gameVersionID must be filled before this is called.
  auto major = prompter.promptMajorVersion(upload.gameVersionID);
  if (major) {
    upload.majorBuildID = major->id;
    blankLine(log);
    log.success("Selected major version: {} (v{})", util::terminalSafe(major->id),
                util::terminalSafe(major->version));
    return {};
  }
  // Only the answer that the game has no builds leads to the offer below. Other errors, such as an
  // interrupted prompt, end the flow.
  if (!major.error().is(interactive::ErrNoBuildsForGame)) {
    return util::fail(util::errorf("failed to select major version: {}", major.error()));
  }
  auto switchToMajor = prompter.promptSwitchToMajorBuild();
  if (!switchToMajor) {
    return util::fail(util::errorf("failed to prompt: {}", switchToMajor.error()));
  }
  // Declining is an error, because a minor build cannot go on without a major one. It wraps the
  // first error, so the cause stays visible to callers that test for it.
  if (!*switchToMajor) {
    return util::fail(util::errorf("cannot create minor build without an existing major build: {}",
                                   major.error()));
  }
  // Replaces the user's "minor", and majorBuildID stays empty. The summary and the echoed command
  // are made later and so see the new type.
  upload.buildType = "major";
  blankLine(log);
  log.success("Proceeding as major build (first build for this game).");
  return {};
}

// Asks `ask` when `value` is empty and stores the answer; a failure is wrapped with `what`.
template <class Ask>
util::Status fillIfEmpty(std::string& value, const char* what, Ask ask) {
  // A template, so that each caller can pass its own lambda; the prompt is not called when a value
  // is present. An empty answer is stored as it is, without asking again.
  if (!value.empty()) return {};
  auto answer = ask();
  if (!answer) return util::fail(util::errorf("failed to get {}: {}", what, answer.error()));
  value = *answer;
  return {};
}

void printSummary(const builds::BuildUpload& upload, logger::Logger& log) {
  blankLine(log);
  log.info("📋 Upload Summary:");
  // The values line up in one column after the longest label, "Build Creation Type:".
  auto line = [&log](std::string_view label, const std::string& value) {
    // The colon is joined to the label before padding, so the spaces come after it. "Build
    // Creation Type:" has 20 characters, which leaves one space in the 21-wide column; "Upload
    // Root Folder:" has 19 and gets two.
    log.info("  {:<21}{}", fmt::format("{}:", label), value);
  };
  // The shared field table sets the order and the labels; each row names its value by a member
  // pointer. Fields marked Always appear even when empty, those marked WhenSet only with a value.
  for (const UploadField& field : uploadFields()) {
    const std::string& value = upload.*field.value;
    if (field.summary == Shown::Always || (field.summary == Shown::WhenSet && !value.empty()))
      line(field.summaryLabel, util::terminalSafe(value));
    // The root folder is not a field of the request but derived from the local directory, so it is
    // placed right after that row.
    if (field.value == &builds::BuildUpload::localDirectory)
      line("Upload Root Folder", util::terminalSafe(builds::deriveBasePath(upload.localDirectory)));
  }
  if (!upload.exclude.empty()) {
    std::string patterns;
    // Each pattern is quoted on its own, so one that contains a space can still be told from two
    // patterns.
    for (const std::string& pattern : upload.exclude)
      patterns += (patterns.empty() ? "" : " ") + util::quote(pattern);
    line("Exclude", patterns);
  }
  // Switches that are off get no line.
  for (const UploadSwitch& row : uploadSwitches()) {
    if (upload.*row.value) line(row.summaryLabel, row.summaryText);
  }
  blankLine(log);
}

// Runs after the questions, so the command is built from the answers as well as from the values
// given at the start.
void printCommandEcho(const builds::BuildUpload& upload, logger::Logger& log) {
  log.info("💡 CLI command for non-interactive use:");
  log.info("   {}", generateCLICommand(upload));
  blankLine(log);
}

// The order matters: the major build prompt needs the game ID and the build type, and the exec
// path prompt needs the local directory. Moving either ahead of its inputs would hand the prompt
// an empty value.
util::Status askMissingValues(builds::BuildUpload& upload, interactive::Prompter& prompter,
                              logger::Logger& log) {
  if (auto st =
          fillIfEmpty(upload.gameVersionID, "game ID", [&] { return prompter.promptGameID(); });
      !st) {
    return st;
  }
  if (auto st = fillIfEmpty(upload.buildCreationType, "build creation type",
                            [&] { return prompter.promptBuildCreationType(); });
      !st) {
    return st;
  }
  if (auto st =
          fillIfEmpty(upload.buildType, "build type", [&] { return prompter.promptBuildType(); });
      !st) {
    return st;
  }
  // A minor build from a flag or the project file is asked for its major build too.
  if (upload.buildType == "minor" && upload.majorBuildID.empty()) {
    // May change buildType to "major", so code that depends on the type belongs after this step.
    if (auto st = chooseMajorBuild(upload, prompter, log); !st) return st;
  }
  if (auto st = fillIfEmpty(upload.gameVersion, "game version",
                            [&] { return prompter.promptGameVersion(); });
      !st) {
    return st;
  }
  // An sdkFree build is not asked for an SDK version, and an empty one stays empty.
  if (upload.buildCreationType != "sdkFree") {
    if (auto st = fillIfEmpty(upload.sdkVersion, "SDK version",
                              [&] { return prompter.promptSDKVersion(); });
        !st) {
      return st;
    }
  }
  if (auto st = fillIfEmpty(upload.localDirectory, "local directory",
                            [&] { return prompter.promptLocalDirectory(); });
      !st) {
    return st;
  }
  if (auto st = fillIfEmpty(upload.execPath, "exec path",
                            [&] { return prompter.promptExecPath(upload.localDirectory); });
      !st) {
    return st;
  }
  return fillIfEmpty(upload.changesDescription, "changes description",
                     [&] { return prompter.promptChangesDescription(); });
}

}  // namespace

util::Result<FlowOutcome> runInteractiveFlow(builds::BuildUpload& upload,
                                             interactive::Prompter& prompter, logger::Logger& log) {
  log.info("🎮 Orvak Build Upload - Interactive Mode");
  blankLine(log);
  log.info(
      "💡 Tip: Game ID is the identifier of your game, found on the Environments page in Pelmora. "
      "It is not the "
      "same as a Build ID.");
  blankLine(log);

  if (auto st = askMissingValues(upload, prompter, log); !st) return util::fail(st.error());

  printSummary(upload, log);
  printCommandEcho(upload, log);

  // Asked even when every value was already given, since the summary above is what the user agrees
  // to.
  auto confirmed = prompter.promptConfirmUpload();
  if (!confirmed) return util::fail(util::errorf("confirmation failed: {}", confirmed.error()));
  // Saying no is a normal outcome and not an error; only a prompt that fails takes the error path
  // above.
  if (!*confirmed) {
    log.warning("Upload cancelled by user");
    return FlowOutcome::Cancelled;
  }
  blankLine(log);
  return FlowOutcome::Proceed;
}

}  // namespace orvak::commands
