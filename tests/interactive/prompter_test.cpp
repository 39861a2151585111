/*
 * Drives Prompter with scripted answers instead of a terminal and a ListingService instead of the
 * real build listing, then compares what was asked, returned and printed. A test hands
 * ScriptedPromptUI its answers in the order they will be used, calls a prompt, and reads the
 * questions back from ui.asked(). A refused answer uses up an entry of the script too. The tests
 * of promptMajorVersion also set svc.listAnswer before the call, and printed text is checked by
 * capturing standard output.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "interactive/prompter.hpp"
#include "interactive/scripted_prompt_ui.hpp"
#include "support/temp_dir.hpp"
#include "util/text.hpp"

namespace orvak::interactive {
namespace {

using testing::buildRecord;
using testing::ListingService;
using testing::ScriptedPromptUI;

// It has to be a well-formed UUID, because the first case below expects promptGameID to take it
// without a refusal.
constexpr const char* kUUID = "550e8400-e29b-41d4-a716-446655440000";

// The piece before the first dot is kept as text and ".0.0" is added, so "01.5" gives "01.0.0" and
// not "1.0.0", and "12" needs no dot at all. Every character of that piece must be a digit:
// "1a.2", "v1.2" and " 1.0" give an empty string, and so do an empty version and one that starts
// with a dot.
TEST(ExtractMajorVersion, FirstPieceMustBeDigits) {
  struct Case {
    const char* version;
    const char* major;
  } cases[] = {
      {"1.2.3", "1.0.0"}, {"12", "12.0.0"}, {"01.5", "01.0.0"}, {"0.9", "0.0.0"},
      {"beta.1", ""},     {"1a.2", ""},     {"", ""},           {".1.2", ""},
      {"v1.2", ""},       {"-1.0", ""},     {" 1.0", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(extractMajorVersion(c.version), c.major) << c.version;
}

// The texts, defaults, options and validators each question hands to the prompt library.
TEST(Prompter, QuestionsAsShownToTheUser) {
  // The prompts return different types, so each ask checks its own result and the loop checks only
  // the question. The members of want are given by position: kind, message, default, help,
  // options, page size. Those left out keep the defaults of Asked, and the comparison then demands
  // the same of the question.
  struct Case {
    std::function<void(Prompter&)> ask;
    ScriptedPromptUI::Answer answer;
    ScriptedPromptUI::Asked want;
  } cases[] = {
      {[](Prompter& p) { EXPECT_EQ(*p.promptGameID(), kUUID); },
       kUUID,
       {"input", "Enter Game ID:", "",
        "The ID of your game on the Orvak platform. Find it in Pelmora under your game's "
        "settings."}},
      {[](Prompter& p) { EXPECT_EQ(*p.promptBuildCreationType(), "sdkFree"); },
       "sdkFree",
       {"select",
        "Select build creation type:",
        "new",
        "new: Complete build from scratch\nsdkFree: Performance testing without SDK",
        {"new", "sdkFree"},
        7}},
      {[](Prompter& p) { EXPECT_EQ(*p.promptBuildType(), "minor"); },
       "minor",
       {"select",
        "Select build type:",
        "",
        "Minor builds are patches based on a major build. Major builds are full releases.",
        {"minor", "major"},
        7}},
      {[](Prompter& p) { EXPECT_FALSE(*p.promptSwitchToMajorBuild()); },
       false,
       {"confirm",
        "No major builds found for this game. Create a major build first (this will be your first "
        "build)?",
        "yes",
        "Minor builds require an existing major build. Choose Yes to proceed as a major build."}},
      {[](Prompter& p) { EXPECT_EQ(*p.promptGameVersion(), "1.2.3"); },
       "1.2.3",
       {"input", "Enter game version (e.g., 1.2.3):", "",
        "The semantic version number for this build"}},
      {[](Prompter& p) { EXPECT_EQ(*p.promptSDKVersion(), "4.0.21"); },
       "",  // Enter on an empty line takes the default
       {"input", "Enter SDK version:", "4.0.21", "The Orvak SDK version used in this build"}},
      {[](Prompter& p) { EXPECT_EQ(*p.promptLocalDirectory(), "Builds/Windows"); },
       "Builds/Windows",
       {"input", "Enter local build directory path:", "",
        "The directory containing your game build files.\n\n"
        "  ⚠️  The directory's own folder name becomes the root folder inside the uploaded "
        "build.\n"
        "  Example: --local-directory PackagedBuilds/Windows → the build root on Orvak will be "
        "\"Windows/\"\n"
        "  This matches the website's upload behaviour."}},
      {[](Prompter& p) { EXPECT_EQ(*p.promptExecPath(""), "game.exe"); },
       "game.exe",
       {"input",
        "Enter executable path (relative to local directory, e.g. game.exe or bin/game.exe):", "",
        "The path to the game executable, relative to your --local-directory.\nExample: if "
        "local-directory is "
        "/builds/Windows and the exe is at /builds/Windows/game.exe, enter: game.exe"}},
      {[](Prompter& p) { EXPECT_EQ(*p.promptChangesDescription(), ""); },
       "",  // optional: an empty answer is taken
       {"input", "Enter changes description (optional, press Enter to skip):", "",
        "A brief description of what changed in this build"}},
      {[](Prompter& p) { EXPECT_TRUE(*p.promptConfirmUpload()); },
       true,
       {"confirm", "Proceed with upload?", "yes", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want.message);
    ListingService svc;
    // The script holds one answer, so each of these prompts must be settled by a single question.
    ScriptedPromptUI ui({c.answer});
    Prompter prompter(svc, ui);
    c.ask(prompter);
    // This one must stop the case when it fails, because the next line reads the first element.
    ASSERT_EQ(ui.asked().size(), 1u);
    const auto& got = ui.asked()[0];
    EXPECT_EQ(got.kind, c.want.kind);
    EXPECT_EQ(got.message, c.want.message);
    EXPECT_EQ(got.defaultValue, c.want.defaultValue);
    EXPECT_EQ(got.help, c.want.help);
    EXPECT_EQ(got.options, c.want.options);
    EXPECT_EQ(got.pageSize, c.want.pageSize);
    // The answer was taken at the first try, and none of these questions needs the list of builds.
    EXPECT_TRUE(got.refusals.empty());
    EXPECT_TRUE(svc.listRequests.empty());
  }
}

TEST(Prompter, TextQuestionsRefuseBadAnswersAndAskAgain) {
  ListingService svc;
  // Nine answers serve four questions. The game ID uses three: the empty one and "abc" are
  // refused, the third is accepted. The version, the directory and the executable path use two
  // each, an empty one and then a good one.
  ScriptedPromptUI ui(
      {"", "abc", " 550E8400-E29B-41D4-A716-446655440000", "", "2.0", "", "dir", "", "x.exe"});
  Prompter prompter(svc, ui);
  // The game ID comes back as typed, spaces and capitals included.
  EXPECT_EQ(*prompter.promptGameID(), " 550E8400-E29B-41D4-A716-446655440000");
  EXPECT_EQ(*prompter.promptGameVersion(), "2.0");
  EXPECT_EQ(*prompter.promptLocalDirectory(), "dir");
  // With an empty directory there is nothing to look the file up in: "x.exe" is accepted though
  // the test creates no such file.
  EXPECT_EQ(*prompter.promptExecPath(""), "x.exe");
  // There is one entry per question, not per attempt; the refusals collect inside the entry.
  ASSERT_EQ(ui.asked().size(), 4u);
  EXPECT_EQ(ui.asked()[0].refusals,
            (std::vector<std::string>{
                "Value is required",
                "Game ID must be a valid UUID (e.g. 550e8400-e29b-41d4-a716-446655440000)"}));
  for (size_t i = 1; i < 4; ++i)
    EXPECT_EQ(ui.asked()[i].refusals, std::vector<std::string>{"Value is required"});
}

// The lambdas call error() without looking at the result first. That holds because the only
// scripted answer is ErrInterrupt, so each prompt fails at its first question. For the same reason
// the directory given to promptExecPath need not exist: the error ends the prompt before a file is
// looked up.
TEST(Prompter, LibraryErrorsComeBackUnchanged) {
  std::vector<std::function<util::Error(Prompter&)>> asks = {
      [](Prompter& p) { return p.promptGameID().error(); },
      [](Prompter& p) { return p.promptBuildCreationType().error(); },
      [](Prompter& p) { return p.promptBuildType().error(); },
      [](Prompter& p) { return p.promptSwitchToMajorBuild().error(); },
      [](Prompter& p) { return p.promptSDKVersion().error(); },
      [](Prompter& p) { return p.promptExecPath("/nonexistent").error(); },
      [](Prompter& p) { return p.promptChangesDescription().error(); },
      [](Prompter& p) { return p.promptConfirmUpload().error(); },
  };
  for (size_t i = 0; i < asks.size(); ++i) {
    ListingService svc;
    ScriptedPromptUI ui({ErrInterrupt});
    Prompter prompter(svc, ui);
    util::Error err = asks[i](prompter);
    // The two checks catch different changes: the message would show a prefix added on the way up,
    // is() would show that the error had lost its identity.
    EXPECT_EQ(err.message(), "interrupt") << i;
    EXPECT_TRUE(err.is(ErrInterrupt)) << i;
  }
}

TEST(PromptBuildType, MajorNeedsConfirmationAndDecliningAsksAgain) {
  const std::string warning =
      "\n⚠️  Warning: If you proceed with a major build, this version will only be able to "
      "play "
      "Orvaks that were "
      "recorded on this version.\n\n";
  ListingService svc;
  // The answers are used in pairs: major and no leads back to the first question, major and yes
  // ends it.
  ScriptedPromptUI ui({"major", false, "major", true});
  Prompter prompter(svc, ui);
  ::testing::internal::CaptureStdout();
  auto type = prompter.promptBuildType();
  // The warning is printed each time major is picked, so two picks give it twice.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), warning + warning);
  EXPECT_EQ(*type, "major");
  EXPECT_EQ(ui.messages(),
            (std::vector<std::string>{
                "Select build type:", "Do you want to continue with a major build?",
                "Select build type:", "Do you want to continue with a major build?"}));
  EXPECT_EQ(ui.asked()[1].defaultValue, "yes");
  EXPECT_EQ(ui.asked()[1].help, "");

  // Declining and then picking minor ends the question without a warning for minor.
  ScriptedPromptUI ui2({"major", false, "minor"});
  Prompter prompter2(svc, ui2);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(*prompter2.promptBuildType(), "minor");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), warning);

  // A library error at the confirmation is returned.
  ScriptedPromptUI ui3({"major", ErrInterrupt});
  Prompter prompter3(svc, ui3);
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(prompter3.promptBuildType().error().is(ErrInterrupt));
  ::testing::internal::GetCapturedStdout();
}

// A build's major version comes from its first version, or from the second argument's successor,
// the game version, when the first is empty: "b-game-3.1" gives 3.0.0. "beta.3" and the record
// with no version at all give no option. "1.0.0" and "2.5" repeat majors already seen, and "01.4"
// stays apart from 1.0.0 because majors are compared as text.
TEST(PromptMajorVersion, OneOptionPerMajorVersionNewestFirst) {
  ListingService svc;
  svc.listAnswer =
      builds::ListResponse{{buildRecord("b-2.0.0", "2.0.0"), buildRecord("b-1.2.0", "1.2.0"),
                            buildRecord("b-beta", "beta.3"), buildRecord("b-none", ""),
                            buildRecord("b-game-3.1", "", "3.1"), buildRecord("b-1.0.0", "1.0.0"),
                            buildRecord("b-2.5-older", "", "2.5"), buildRecord("b-01", "01.4")},
                           8};
  ScriptedPromptUI ui({"1.0.0"});
  Prompter prompter(svc, ui);
  ::testing::internal::CaptureStdout();
  auto id = prompter.promptMajorVersion("game-1");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "\n📋 Fetching available major versions...\n");
  ASSERT_TRUE(id.has_value()) << id.error().message();
  EXPECT_EQ(id->id, "b-1.2.0");  // the newest build of the chosen major version
  EXPECT_EQ(id->version, "1.2.0");

  ASSERT_EQ(svc.listRequests.size(), 1u);
  EXPECT_EQ(svc.listRequests[0].gameVersionID, "game-1");
  // The first matching record in the answer is treated as the newest, so the request itself has to
  // ask for this order.
  EXPECT_EQ(svc.listRequests[0].sortBy, "createdAt");
  EXPECT_EQ(svc.listRequests[0].sortOrder, "desc");

  ASSERT_EQ(ui.asked().size(), 1u);
  const auto& select = ui.asked()[0];
  EXPECT_EQ(select.message, "Select major version for this minor build:");
  // The options stand in the order in which their majors first appear in the list, not in numeric
  // order, which is why 3.0.0 comes after 1.0.0.
  EXPECT_EQ(select.options, (std::vector<std::string>{"2.0.0", "1.0.0", "3.0.0", "01.0.0"}));
  EXPECT_EQ(select.pageSize, 10);
  EXPECT_EQ(select.defaultValue, "");
  EXPECT_EQ(
      select.help,
      "Choose the major version from build version (e.g., 1.0.0) that this minor build belongs to");
}

TEST(PromptMajorVersion, TheNewestBuildThatDidNotFail) {
  // Newest first. A failed build can't be the base of a minor build: the newest of its major
  // version that did not fail is taken, the newest of all only when every one failed.
  struct Case {
    // In the first two cases 1.3 is passed over and 1.2 wins, though 1.1 would do as well; the
    // version returned is the text of the record, "1.2" in the second case. In the third, "Ready"
    // with a capital does not count as a good status, so both builds of major 2 are out and the
    // newest, b-2.0, is returned. In the last, "success" counts and the two before it do not.
    std::vector<builds::Build> builds;
    std::string chosenMajor, id, version;
  } cases[] = {
      {{buildRecord("b-1.3", "1.3.0", "", "failed"), buildRecord("b-1.2", "1.2.0", "", "ready"),
        buildRecord("b-1.1", "1.1.0")},
       "1.0.0",
       "b-1.2",
       "1.2.0"},
      {{buildRecord("b-1.3", "1.3.0", "", "rejected"), buildRecord("b-1.2", "", "1.2", "pending"),
        buildRecord("b-1.1", "1.1.0")},
       "1.0.0",
       "b-1.2",
       "1.2"},
      {{buildRecord("b-2.0", "2.0.0", "", "failed"), buildRecord("b-1.0", "1.0.0"),
        buildRecord("b-2.1", "2.1.0", "", "Ready")},
       "2.0.0",
       "b-2.0",
       "2.0.0"},
      {{buildRecord("b-2.0", "2.0.0", "", "failed"), buildRecord("b-2.1", "2.1.0", "", "error"),
        buildRecord("b-2.2", "2.2.0", "", "success")},
       "2.0.0",
       "b-2.2",
       "2.2.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    ListingService svc;
    // The total has to match the records here, because a total of zero is reported as no builds
    // whatever the list holds.
    svc.listAnswer = builds::ListResponse{c.builds, {c.builds.size()}};
    ScriptedPromptUI ui({c.chosenMajor});
    Prompter prompter(svc, ui);
    ::testing::internal::CaptureStdout();
    auto chosen = prompter.promptMajorVersion("game-1");
    ::testing::internal::GetCapturedStdout();
    // Stops the case on an error, since the lines below read the value.
    ASSERT_TRUE(chosen.has_value()) << chosen.error().message();
    EXPECT_EQ(chosen->id, c.id);
    EXPECT_EQ(chosen->version, c.version);
  }
}

TEST(PromptMajorVersion, Failures) {
  // The game ID in this text is the "g-7" passed to promptMajorVersion below, so the two must
  // change together.
  const std::string noBuilds =
      "no builds found for game g-7: no builds found. Use the Game ID (the ID in the API path when "
      "you list builds), "
      "not a Build ID. Build IDs are the \"id\" of each build in the list";
  const std::string noVersions =
      "no builds found for game: no major versions available (buildVersion/gameVersion required), "
      "create a major "
      "build first";
  struct Case {
    const char* name;
    // A whole Result rather than a response, so that a case can also make the listing itself fail.
    util::Result<builds::ListResponse> list;
    // Empty where the failure must come before any question is asked. With a total of 4 and no
    // records, for example, the check of the total passes and the search for usable versions then
    // finds nothing.
    std::vector<ScriptedPromptUI::Answer> script;
    std::string message;
    bool noBuildsForGame;
  } cases[] = {
      // Total decides, not the number of records carried.
      {"total zero", builds::ListResponse{{buildRecord("b", "1.0.0")}, 0}, {}, noBuilds, true},
      {"no usable versions",
       builds::ListResponse{
           {buildRecord("a", ""), buildRecord("b", "beta"), buildRecord("c", "", "x.1")}, 3},
       {},
       noVersions,
       true},
      {"records missing", builds::ListResponse{{}, 4}, {}, noVersions, true},
      {"list failure",
       util::fail(util::Error("connection refused")),
       {},
       "failed to fetch builds: connection refused",
       false},
      {"select interrupted",
       builds::ListResponse{{buildRecord("b", "1.0.0")}, 1},
       {ErrInterrupt},
       "interrupt",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ListingService svc;
    svc.listAnswer = c.list;
    ScriptedPromptUI ui(c.script);
    Prompter prompter(svc, ui);
    ::testing::internal::CaptureStdout();
    auto id = prompter.promptMajorVersion("g-7");
    ::testing::internal::GetCapturedStdout();
    ASSERT_FALSE(id.has_value());
    EXPECT_EQ(id.error().message(), c.message);
    // The two texts for missing builds differ but carry the same error identity, so a caller can
    // handle both with one test. A failed listing and an interrupt must not carry it.
    EXPECT_EQ(id.error().is(ErrNoBuildsForGame), c.noBuildsForGame);
    // Nothing is left of the script, so in the interrupted case the select question was really
    // reached.
    EXPECT_EQ(ui.remaining(), 0u);
  }
}

// "missing.exe" does not exist and "bin" exists but is a directory; both are turned down with the
// same message. "./bin//game.exe" leads to the real file once joined to the root, in spite of the
// extra dot and slash.
TEST(PromptExecPath, RepeatsUntilTheAnswerIsAFileInsideTheDirectory) {
  testing::TempDir dir;
  dir.write("Windows/bin/game.exe", "MZ");
  const std::string root = dir.at("Windows");
  ListingService svc;
  ScriptedPromptUI ui({"missing.exe", "bin", "./bin//game.exe"});
  Prompter prompter(svc, ui);
  ::testing::internal::CaptureStdout();
  auto path = prompter.promptExecPath(root);
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(*path, "./bin//game.exe");  // as typed, not the joined path
  // Each retry is a new question with its own entry, unlike a validator's refusal, which stays
  // within one.
  EXPECT_EQ(ui.asked().size(), 3u);
  const std::string retry = "   Please enter the path relative to " + util::quote(root) +
                            " and ensure the file exists.\n\n";
  // The message names the joined path, so the user sees where the file was looked for.
  EXPECT_EQ(out, "\n❌ File not found: " + dir.at("Windows/missing.exe") + "\n" + retry +
                     "\n❌ File not found: " + dir.at("Windows/bin") + "\n" + retry);
}

}  // namespace
}  // namespace orvak::interactive
