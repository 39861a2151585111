/*
 * Runs the interactive upload flow in-process, with scripted answers in place of a person and a
 * canned builds list in place of the platform. A test fills the upload flags, usually from a
 * complete set with a few values cleared, and hands them to runFlow together with the script and
 * the listing service. The flow changes the flags in place, so the checks read them afterwards,
 * next to the returned outcome, the captured stdout and the questions recorded by the scripted UI.
 * Answers are consumed in the order of the questions, so a script needs one more answer for a
 * question that is asked again.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/cli_echo.hpp"
#include "commands/interactive_flow.hpp"
#include "commands/upload_exclude.hpp"
#include "interactive/scripted_prompt_ui.hpp"
#include "logger/logger.hpp"
#include "support/native_path.hpp"
#include "support/temp_dir.hpp"
#include "util/fs.hpp"
#include "util/path.hpp"
#include "util/text.hpp"

namespace orvak::commands {
namespace {

using interactive::ErrInterrupt;
using interactive::ErrNoBuildsForGame;
using testing::buildRecord;
using testing::ListingService;
using testing::ScriptedPromptUI;

#ifdef _WIN32
// What stands between two arguments of the echoed command: PowerShell continues a line with a
// backtick, a POSIX shell with a backslash, and either must be the last character before the
// newline. The two spaces at the end indent the next argument.
constexpr const char* kEchoNext = " `\n  ";
// Quotes as the flow does on this platform, so that one expected text serves both. It is needed
// where the two shells may differ, as for temporary paths and patterns with an asterisk.
std::string shellQuote(const std::string& v) {
  return powerShellQuote(v);
}
#else
constexpr const char* kEchoNext = " \\\n  ";
std::string shellQuote(const std::string& v) {
  return posixShellQuote(v);
}
#endif

// The expected texts below, kNoBuilds among them, spell this value out, so a change here must be
// repeated there.
constexpr const char* kUUID = "550e8400-e29b-41d4-a716-446655440000";

// The questions word for word: tests compare them with the messages the scripted UI recorded, so a
// change of wording in the prompts must be made here too.
constexpr const char* kGameIDQ = "Enter Game ID:";
constexpr const char* kCreationQ = "Select build creation type:";
constexpr const char* kBuildTypeQ = "Select build type:";
constexpr const char* kMajorConfirmQ = "Do you want to continue with a major build?";
constexpr const char* kMajorVersionQ = "Select major version for this minor build:";
constexpr const char* kSwitchQ =
    "No major builds found for this game. Create a major build first (this will be your first "
    "build)?";
constexpr const char* kGameVersionQ = "Enter game version (e.g., 1.2.3):";
constexpr const char* kSDKQ = "Enter SDK version:";
constexpr const char* kLocalDirQ = "Enter local build directory path:";
constexpr const char* kExecPathQ =
    "Enter executable path (relative to local directory, e.g. game.exe or bin/game.exe):";
constexpr const char* kChangesQ = "Enter changes description (optional, press Enter to skip):";
constexpr const char* kConfirmQ = "Proceed with upload?";

// The start of the output of a run that is not quiet. The first test compares the whole output, so
// the blank line after each of the two entries counts as well.
const std::string kBanner =
    "ℹ️  🎮 Orvak Build Upload - Interactive Mode\n\n"
    "ℹ️  💡 Tip: Game ID is the identifier of your game, found on the Environments page in "
    "Pelmora. It is not "
    "the same as a Build ID.\n\n";

// The cause inside the error of a minor build that has no major build to belong to;
// MajorVersionStep puts the outer message in front of it.
const std::string kNoBuilds =
    "no builds found for game 550e8400-e29b-41d4-a716-446655440000: no builds found. Use the Game "
    "ID (the ID in the "
    "API path when you list builds), not a Build ID. Build IDs are the \"id\" of each build in the "
    "list";

// Keeps the printed text beside the outcome, because a failed flow has output worth checking too:
// MajorVersionStep makes sure that no summary was printed before the error.
struct FlowRun {
  util::Result<FlowOutcome> outcome;
  std::string out;
};

// Runs the flow once and returns what it printed. The flags are an in-out parameter: answers are
// written into them. Quiet has to reach both the prompter and the logger, since each prints lines
// of its own; setting just one would leave part of the text in the output.
FlowRun runFlow(UploadFlags& flags, ScriptedPromptUI& ui, ListingService& svc, bool quiet = false) {
  interactive::Prompter prompter(
      svc, ui, quiet ? interactive::StepLines::Hidden : interactive::StepLines::Shown);
  auto log = logger::consoleLogger(false, quiet);
  // This must come before the run: the flow receives flags.upload alone and can't see the separate
  // lists of the command line and the project file.
  flags.upload.exclude = excludePatterns(flags);  // as the command merges them
  ::testing::internal::CaptureStdout();
  // Nothing may return between the start of the capture and the read below, since GoogleTest
  // allows one stdout capture at a time and an open one would break the next run.
  auto outcome = runInteractiveFlow(flags.upload, prompter, *log);
  // Reading the captured text also ends the capture. A failed outcome is returned like any other,
  // so each test decides what it expects.
  return {std::move(outcome), ::testing::internal::GetCapturedStdout()};
}

// Every value present; tests clear what they want asked.
UploadFlags completeFlags() {
  // With this set unchanged the flow asks for the confirmation and nothing else. Each value a test
  // clears adds its own question, and the script must grow with it.
  UploadFlags f;
  f.upload.gameVersionID = kUUID;
  f.upload.execPath = "game.exe";
  // No test creates this folder, and the flow still proceeds: a directory that was given is not
  // checked here, unlike an executable path typed at the question.
  f.upload.localDirectory = "Builds/Windows";
  // A major build needs no parent, so these flags cause no request for the builds list. Tests of
  // the major version step switch the type to minor.
  f.upload.buildCreationType = "new";
  f.upload.buildType = "major";
  f.upload.gameVersion = "1.2.3";
  f.upload.sdkVersion = "4.0.21";
  f.upload.changesDescription = "Fixes";
  return f;
}

// One run through the questions, with eleven answers for eleven prompts. The executable path takes
// two of them, because the first answer names a file that does not exist.
TEST(InteractiveFlow, AsksForEverythingMissingThenSummaryEchoAndConfirmation) {
  testing::TempDir dir;
  dir.write("Windows/bin/game.exe", "MZ");
  const std::string root = dir.at("Windows");
  ListingService svc;
  // The select offers one entry for each major number, not the builds themselves: 1.3.0 is listed
  // as 1.0.0. The answer "1.0.0" in the script therefore picks b-1, and the output names its real
  // version, v1.3.0.
  svc.listAnswer =
      builds::ListResponse{{buildRecord("b-2", "2.0.0"), buildRecord("b-1", "1.3.0")}, 2};
  // The empty sixth answer accepts the default SDK version, which is why 4.0.21 is expected in the
  // flags. "game.exe" is missing directly under root, so the question comes back and
  // "bin/game.exe" is accepted.
  ScriptedPromptUI ui({kUUID, "new", "minor", "1.0.0", "1.3.1", "", root, "game.exe",
                       "bin/game.exe", "Fixed \"crash\"", true});
  UploadFlags flags;
  flags.upload.baseBuildID = "base-1";  // read only: shown in the echo, never asked

  auto run = runFlow(flags, ui, svc);
  ASSERT_TRUE(run.outcome.has_value()) << run.outcome.error().message();
  EXPECT_EQ(*run.outcome, FlowOutcome::Proceed);
  // The order is part of the check: the major version can be asked only after the build type is
  // known to be minor, and the executable path only after the directory it is relative to.
  EXPECT_EQ(ui.messages(), (std::vector<std::string>{
                               kGameIDQ, kCreationQ, kBuildTypeQ, kMajorVersionQ, kGameVersionQ,
                               kSDKQ, kLocalDirQ, kExecPathQ, kExecPathQ, kChangesQ, kConfirmQ}));
  EXPECT_EQ(flags.upload.gameVersionID, kUUID);
  EXPECT_EQ(flags.upload.buildCreationType, "new");
  EXPECT_EQ(flags.upload.buildType, "minor");
  EXPECT_EQ(flags.upload.majorBuildID, "b-1");
  EXPECT_EQ(flags.upload.gameVersion, "1.3.1");
  EXPECT_EQ(flags.upload.sdkVersion, "4.0.21");
  EXPECT_EQ(flags.upload.localDirectory, root);
  EXPECT_EQ(flags.upload.execPath, "bin/game.exe");
  EXPECT_EQ(flags.upload.changesDescription, "Fixed \"crash\"");
  // These two have no question, so they must come out of the flow as empty as they went in.
  EXPECT_EQ(flags.upload.runtimeEnvironment, "");
  EXPECT_EQ(flags.upload.requestID, "");

  // The whole output is compared, so an extra or missing blank line fails the test as well. The
  // base build ID appears in the echoed command but has no line in the summary. Values that a
  // shell reads unchanged, such as bin/game.exe, stay bare, while the description with its double
  // quotes is put in single quotes, which both shells take literally.
  EXPECT_EQ(run.out, kBanner +
                         "\n📋 Fetching available major versions...\n"
                         "\n"
                         "✅ Selected major version: b-1 (v1.3.0)\n"
                         "\n❌ File not found: " +
                         root + orvak::testing::nativePath("/game.exe") +
                         "\n"
                         "   Please enter the path relative to " +
                         util::quote(root) +
                         " and ensure the file exists.\n\n"
                         "\n"
                         "ℹ️  📋 Upload Summary:\n"
                         "ℹ️    Game ID:             550e8400-e29b-41d4-a716-446655440000\n"
                         "ℹ️    Build Type:          minor\n"
                         "ℹ️    Build Creation Type: new\n"
                         "ℹ️    Game Version:        1.3.1\n"
                         "ℹ️    SDK Version:         4.0.21\n"
                         "ℹ️    Major Build ID:      b-1\n"
                         "ℹ️    Exec Path:           bin/game.exe\n"
                         "ℹ️    Local Directory:     " +
                         root +
                         "\n"
                         "ℹ️    Upload Root Folder:  Windows\n"
                         "ℹ️    Changes:             Fixed \"crash\"\n"
                         "\n"
                         "ℹ️  💡 CLI command for non-interactive use:\n"
                         "ℹ️     orvak builds upload" +
                         kEchoNext + "--game-id 550e8400-e29b-41d4-a716-446655440000" + kEchoNext +
                         "--build-type minor" + kEchoNext + "--build-creation-type new" +
                         kEchoNext + "--game-version 1.3.1" + kEchoNext + "--sdk-version 4.0.21" +
                         kEchoNext + "--major-build-id b-1" + kEchoNext + "--base-build-id base-1" +
                         kEchoNext + "--exec-path bin/game.exe" + kEchoNext + "--local-directory " +
                         shellQuote(root) + kEchoNext + "--changes-description 'Fixed \"crash\"'" +
                         kEchoNext +
                         "--no-interactive\n"
                         "\n"
                         "\n");
}

// Values that came from flags or the project file are never asked, even when they will fail
// validation later; the changes description is asked whenever it is empty.
TEST(InteractiveFlow, OnlyEmptyValuesAreAsked) {
  // One row of the table: adjust changes a complete set of flags, script answers what is then
  // asked, and asked lists those questions in order. As adjust is a plain function pointer, its
  // lambdas can't capture anything.
  struct Case {
    const char* name;
    void (*adjust)(UploadFlags&);
    std::vector<ScriptedPromptUI::Answer> script;
    std::vector<std::string> asked;
  } cases[] = {
      {"invalid values stand",
       [](UploadFlags& f) {
         // None of these three values would do for a real upload, yet none is asked again. The one
         // question besides the confirmation comes from the emptied description, and its empty
         // answer is accepted.
         f.upload.gameVersionID = "not-a-uuid";
         f.upload.buildCreationType = "modification";
         f.upload.execPath = "missing/run.sh";
         f.upload.changesDescription = "";
       },
       {"", true},
       {kChangesQ, kConfirmQ}},
      {"minor with its major build: no list",
       [](UploadFlags& f) {
         // The list serves to find a major build ID; with one given there is nothing to choose and
         // no request is made.
         f.upload.buildType = "minor";
         f.upload.majorBuildID = "b-9";
       },
       {true},
       {kConfirmQ}},
      {"major from a flag: no warning", [](UploadFlags&) {}, {true}, {kConfirmQ}},
      {"Minor is not minor",
       [](UploadFlags& f) { f.upload.buildType = "Minor"; },
       {true},
       {kConfirmQ}},
      {"sdkFree given: no SDK question",
       [](UploadFlags& f) {
         // The empty SDK version does not lead to a question here, because this creation type has
         // no SDK version to give.
         f.upload.buildCreationType = "sdkFree";
         f.upload.sdkVersion = "";
       },
       {true},
       {kConfirmQ}},
      {"sdkFree chosen: no SDK question",
       [](UploadFlags& f) {
         // Both values are empty, but the creation type is asked first, and its answer decides
         // whether the SDK question follows. With "sdkFree" it is skipped, so the script goes
         // straight to the confirmation.
         f.upload.buildCreationType = "";
         f.upload.sdkVersion = "";
       },
       {"sdkFree", true},
       {kCreationQ, kConfirmQ}},
      {"creation type new: SDK asked",
       [](UploadFlags& f) { f.upload.sdkVersion = ""; },
       {"4.1", true},
       {kSDKQ, kConfirmQ}},
      {"major chosen after a declined warning",
       [](UploadFlags& f) { f.upload.buildType = ""; },
       {"major", false, "major", true, true},
       {kBuildTypeQ, kMajorConfirmQ, kBuildTypeQ, kMajorConfirmQ, kConfirmQ}},
  };
  // In the last row "major" brings up a warning to confirm. The answer false leads back to the
  // build type question, the second "major" is confirmed with true, and the final true accepts the
  // upload: five answers for five prompts.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UploadFlags flags = completeFlags();
    c.adjust(flags);
    // A copy is needed because the flow writes into flags; the checks below compare the values
    // before and after.
    UploadFlags before = flags;
    ListingService svc;
    ScriptedPromptUI ui(c.script);
    auto run = runFlow(flags, ui, svc);
    ASSERT_TRUE(run.outcome.has_value()) << run.outcome.error().message();
    EXPECT_EQ(*run.outcome, FlowOutcome::Proceed);
    EXPECT_EQ(ui.messages(), c.asked);
    // Guards against a question that was silently dropped: its answer would be left over in the
    // script.
    EXPECT_EQ(ui.remaining(), 0u);
    // No row needs the list. That includes "Minor" with a capital letter, which goes through
    // without a major build ID because the type is compared case-sensitively.
    EXPECT_TRUE(svc.listRequests.empty());
    EXPECT_EQ(run.out.find("Warning: If you proceed") != std::string::npos,
              before.upload.buildType.empty());  // the warning belongs to the question only
    // Pointers to members let one loop check these fields. The description and the local directory
    // are not among them.
    for (auto field : {&builds::BuildUpload::gameVersionID, &builds::BuildUpload::buildCreationType,
                       &builds::BuildUpload::buildType, &builds::BuildUpload::gameVersion,
                       &builds::BuildUpload::sdkVersion, &builds::BuildUpload::execPath}) {
      // A field may differ from its earlier value only if it was empty, that is, if the user was
      // asked for it. "not-a-uuid", for instance, must still be there after the run.
      EXPECT_TRUE(before.upload.*field == "" || flags.upload.*field == before.upload.*field)
          << flags.upload.*field;
    }
    // Read after the run, so that it covers both a given and a chosen creation type. The SDK
    // version must be missing from the summary and from the echoed command for sdkFree, and
    // present in both for any other type.
    bool sdkFree = flags.upload.buildCreationType == "sdkFree";
    EXPECT_EQ(run.out.find("SDK Version:") == std::string::npos, sdkFree);
    EXPECT_EQ(run.out.find("--sdk-version") == std::string::npos, sdkFree);
  }
}

// Two runs with opposite sets of optional values: the first leaves out what can be left out, the
// second shows the lines that appear only when a value or switch is set.
TEST(InteractiveFlow, SummaryOptionalLines) {
  UploadFlags flags = completeFlags();
  flags.upload.buildCreationType = "sdkFree";
  flags.upload.sdkVersion = "";
  flags.upload.changesDescription = "";
  // The trailing slash is kept in the Local Directory line but ignored for the root folder, which
  // must be Win64 and not an empty name.
  flags.upload.localDirectory = "out/Win64/";
  ListingService svc;
  ScriptedPromptUI ui({"", true});
  auto run = runFlow(flags, ui, svc);
  ASSERT_TRUE(run.outcome.has_value());
  // The expected text runs without a gap from the summary's title to the heading of the command.
  // This proves that the SDK, major build, changes, exclude, registration and hidden files lines
  // are absent, which a search for single lines would not.
  EXPECT_NE(run.out.find("\n"
                         "ℹ️  📋 Upload Summary:\n"
                         "ℹ️    Game ID:             550e8400-e29b-41d4-a716-446655440000\n"
                         "ℹ️    Build Type:          major\n"
                         "ℹ️    Build Creation Type: sdkFree\n"
                         "ℹ️    Game Version:        1.2.3\n"
                         "ℹ️    Exec Path:           game.exe\n"
                         "ℹ️    Local Directory:     out/Win64/\n"
                         "ℹ️    Upload Root Folder:  Win64\n"
                         "\n"
                         "ℹ️  💡 CLI command"),
            std::string::npos)
      << run.out;

  // Starts again from the complete set, so nothing from the first run carries over into the
  // second.
  flags = completeFlags();
  flags.upload.buildType = "minor";
  flags.upload.majorBuildID = "b-4";
  // A dot has no name of its own, so the root folder shown is the last component of the current
  // directory, wherever the test is run.
  flags.upload.localDirectory = ".";
  flags.upload.skipFileRegistration = true;
  flags.upload.includeHidden = true;
  ScriptedPromptUI ui2({true});
  run = runFlow(flags, ui2, svc);
  ASSERT_TRUE(run.outcome.has_value());
  EXPECT_NE(run.out.find("ℹ️    SDK Version:         4.0.21\n"
                         "ℹ️    Major Build ID:      b-4\n"
                         "ℹ️    Exec Path:           game.exe\n"
                         "ℹ️    Local Directory:     .\n"
                         "ℹ️    Upload Root Folder:  " +  // the folder "." names
                         util::baseName(*util::currentDir()) +
                         "\n"
                         "ℹ️    Changes:             Fixes\n"
                         "ℹ️    File Registration:   SKIPPED (exec-only)\n"
                         "ℹ️    Hidden Files:        INCLUDED\n"
                         "\n"),
            std::string::npos)
      << run.out;
  // The two leading spaces are the indent left by the previous continuation. Switches follow the
  // description without a value, and --no-interactive closes the command so that a pasted copy
  // asks nothing.
  EXPECT_NE(run.out.find(std::string("  --changes-description Fixes") + kEchoNext +
                         "--skip-file-registration" + kEchoNext + "--include-hidden" + kEchoNext +
                         "--no-interactive\n"),
            std::string::npos)
      << run.out;
}

// The patterns of the flags and of the project file add up, each given once, in the summary and
// in the echoed command.
TEST(InteractiveFlow, ExcludePatternsInSummaryAndEcho) {
  UploadFlags flags = completeFlags();
  flags.exclude = {"*.pdb", "Logs/**"};
  flags.projectExclude = {"Saved/**", "*.pdb"};
  flags.projectFile = "/work/orvak.json";
  flags.upload.skipFileRegistration = true;
  ListingService svc;
  ScriptedPromptUI ui({true});
  auto run = runFlow(flags, ui, svc);
  ASSERT_TRUE(run.outcome.has_value());
  // The summary puts each pattern in double quotes on every platform, as it is meant for reading;
  // the command below uses the quoting of the shell.
  EXPECT_NE(run.out.find("ℹ️    Changes:             Fixes\n"
                         "ℹ️    Exclude:             \"*.pdb\" \"Logs/**\" \"Saved/**\"\n"
                         "ℹ️    File Registration:   SKIPPED (exec-only)\n"),
            std::string::npos)
      << run.out;
  // Each pattern gets an --exclude of its own. The quotes are essential, because a shell would
  // otherwise expand the asterisks before orvak sees them.
  EXPECT_NE(run.out.find("  --changes-description Fixes" + std::string(kEchoNext) + "--exclude " +
                         shellQuote("*.pdb") + kEchoNext + "--exclude " + shellQuote("Logs/**") +
                         kEchoNext + "--exclude " + shellQuote("Saved/**") + kEchoNext +
                         "--skip-file-registration" + kEchoNext + "--no-interactive\n"),
            std::string::npos)
      << run.out;
}

// A minor build without a major build ID, whether given by flag or chosen.
TEST(InteractiveFlow, MajorVersionStep) {
  // One row of the table. Rows that end in an error leave out the last three strings, which are
  // then empty and not looked at. The list is a Result, so a row can also stand for a request that
  // failed.
  struct Case {
    const char* name;
    util::Result<builds::ListResponse> list;
    std::vector<ScriptedPromptUI::Answer> script;
    std::vector<std::string> asked;
    std::string error;  // empty: the flow proceeds
    std::string buildType, majorBuildID, printed;
  } cases[] = {
      {"chosen",
       builds::ListResponse{{buildRecord("b-3", "", "3.1")}, 1},
       {"3.0.0", true},
       {kMajorVersionQ, kConfirmQ},
       "",
       "minor",
       "b-3",
       "\n✅ Selected major version: b-3 (v3.1)\n"},
      {"no builds, switch to major",
       builds::ListResponse{{}, 0},
       {true, true},
       {kSwitchQ, kConfirmQ},
       "",
       "major",
       "",
       "\n✅ Proceeding as major build (first build for this game).\n"},
      {"no usable versions, switch to major",
       builds::ListResponse{{buildRecord("b", "beta")}, 1},
       {true, true},
       {kSwitchQ, kConfirmQ},
       "",
       "major",
       "",
       "\n✅ Proceeding as major build (first build for this game).\n"},
      {"no builds, switch declined",
       builds::ListResponse{{}, 0},
       {false},
       {kSwitchQ},
       "cannot create minor build without an existing major build: " + kNoBuilds},
      {"no builds, switch interrupted",
       builds::ListResponse{{}, 0},
       {ErrInterrupt},
       {kSwitchQ},
       "failed to prompt: interrupt"},
      {"select interrupted",
       builds::ListResponse{{buildRecord("b", "1.0")}, 1},
       {ErrInterrupt},
       {kMajorVersionQ},
       "failed to select major version: interrupt"},
      {"list failure",
       util::fail(util::Error("connection refused")),
       {},
       {},
       "failed to select major version: failed to fetch builds: connection refused"},
  };
  // A list without a usable version, such as the build "beta", is handled like an empty one: the
  // flow offers to switch to a major build. Accepting changes the build type and carries on;
  // declining ends the flow with an error.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UploadFlags flags = completeFlags();
    // The major build ID is already empty in the complete set, so this one change is enough to
    // bring up the step.
    flags.upload.buildType = "minor";
    ListingService svc;
    svc.listAnswer = c.list;
    ScriptedPromptUI ui(c.script);
    auto run = runFlow(flags, ui, svc);
    EXPECT_EQ(ui.messages(), c.asked);
    // One request in every row: a failed list is not asked for again, and switching to a major
    // build does not fetch it a second time.
    EXPECT_EQ(svc.listRequests.size(), 1u);
    if (!c.error.empty()) {
      ASSERT_FALSE(run.outcome.has_value());
      EXPECT_EQ(run.outcome.error().message(), c.error);
      // The error kind marks a declined switch alone. An interrupt at the same question is a
      // failed prompt, and callers must be able to tell the two apart.
      EXPECT_EQ(run.outcome.error().is(ErrNoBuildsForGame), c.error.starts_with("cannot create"));
      // The flow stops at the failed step, before anything of the summary is printed.
      EXPECT_EQ(run.out.find("Upload Summary"), std::string::npos);
      continue;
    }
    ASSERT_TRUE(run.outcome.has_value()) << run.outcome.error().message();
    // After a switch the type must read "major" and the ID must stay empty; after a choice the
    // type is still "minor" and the ID is that of the chosen build.
    EXPECT_EQ(flags.upload.buildType, c.buildType);
    EXPECT_EQ(flags.upload.majorBuildID, c.majorBuildID);
    // The dots end the "Fetching available major versions..." line. Joining the three parts proves
    // that only the expected message stands between that line and the summary, for example
    // "Selected major version: b-3 (v3.1)" for the build listed as 3.0.0.
    EXPECT_NE(run.out.find("...\n" + c.printed + "\nℹ️  📋 Upload Summary:\n"),
              std::string::npos)
        << run.out;
  }
}

// Each row empties one value, so its question is the first to come up, and the only scripted
// answer interrupts it. The last row empties nothing and therefore reaches the confirmation.
TEST(InteractiveFlow, PromptFailuresNameTheStep) {
  struct Case {
    void (*clear)(UploadFlags&);
    std::string error;
  } cases[] = {
      {[](UploadFlags& f) { f.upload.gameVersionID = ""; }, "failed to get game ID: interrupt"},
      {[](UploadFlags& f) { f.upload.buildCreationType = ""; },
       "failed to get build creation type: interrupt"},
      {[](UploadFlags& f) { f.upload.buildType = ""; }, "failed to get build type: interrupt"},
      {[](UploadFlags& f) { f.upload.gameVersion = ""; }, "failed to get game version: interrupt"},
      {[](UploadFlags& f) { f.upload.sdkVersion = ""; }, "failed to get SDK version: interrupt"},
      {[](UploadFlags& f) { f.upload.localDirectory = ""; },
       "failed to get local directory: interrupt"},
      {[](UploadFlags& f) { f.upload.execPath = ""; }, "failed to get exec path: interrupt"},
      {[](UploadFlags& f) { f.upload.changesDescription = ""; },
       "failed to get changes description: interrupt"},
      {[](UploadFlags&) {}, "confirmation failed: interrupt"},
  };
  for (const auto& c : cases) {
    UploadFlags flags = completeFlags();
    c.clear(flags);
    ListingService svc;
    ScriptedPromptUI ui({ErrInterrupt});
    auto run = runFlow(flags, ui, svc);
    ASSERT_FALSE(run.outcome.has_value()) << c.error;
    EXPECT_EQ(run.outcome.error().message(), c.error);
    // The message gains the name of the step, but the cause must stay recognizable underneath, so
    // that callers can test for an interrupt without reading text.
    EXPECT_TRUE(run.outcome.error().is(ErrInterrupt)) << c.error;
    // The flow must stop at the interrupted question and not go on to the next one.
    EXPECT_EQ(ui.asked().size(), 1u) << c.error;
  }
}

// Saying no is a regular result, not a failure: the flow returns Cancelled as its value, and the
// summary and command have been printed by then.
TEST(InteractiveFlow, DeclinedUploadEndsWithoutError) {
  UploadFlags flags = completeFlags();
  ListingService svc;
  ScriptedPromptUI ui({false});
  auto run = runFlow(flags, ui, svc);
  ASSERT_TRUE(run.outcome.has_value());
  EXPECT_EQ(*run.outcome, FlowOutcome::Cancelled);
  EXPECT_TRUE(run.out.ends_with("  --no-interactive\n\n⚠️  Upload cancelled by user\n"))
      << run.out;
  // The confirmation defaults to yes, so pressing Enter alone starts the upload.
  EXPECT_EQ(ui.asked().back().defaultValue, "yes");
}

// Quiet mode asks the same questions and prints none of the lines around them: no banner, tip,
// chosen major build, summary, echo or blank line; a declined upload still warns.
TEST(InteractiveFlow, QuietKeepsThePromptsAndWarningsOnly) {
  // Both answers are needed: a confirmed run must print nothing at all, while a declined one
  // prints exactly the warning.
  for (bool confirm : {true, false}) {
    SCOPED_TRACE(confirm ? "confirmed" : "declined");
    UploadFlags flags = completeFlags();
    flags.upload.buildType = "minor";
    ListingService svc;
    svc.listAnswer = builds::ListResponse{{buildRecord("b-3", "", "3.1")}, 1};
    ScriptedPromptUI ui({"3.0.0", confirm});
    auto run = runFlow(flags, ui, svc, /*quiet=*/true);
    ASSERT_TRUE(run.outcome.has_value()) << run.outcome.error().message();
    EXPECT_EQ(*run.outcome, confirm ? FlowOutcome::Proceed : FlowOutcome::Cancelled);
    EXPECT_EQ(ui.messages(), (std::vector<std::string>{kMajorVersionQ, kConfirmQ}));
    // The chosen build is not announced in quiet mode, so the flags are the place to see that the
    // answer "3.0.0" was resolved to b-3.
    EXPECT_EQ(flags.upload.majorBuildID, "b-3");
    EXPECT_EQ(run.out, confirm ? "" : "⚠️  Upload cancelled by user\n");
  }
}

}  // namespace
}  // namespace orvak::commands
