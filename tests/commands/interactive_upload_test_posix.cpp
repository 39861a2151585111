// `builds upload` on a real pseudo-terminal: the questions in order, the answers a person gives,
// the summary and the echoed command, and the terminal left as it was.
#include <cstdlib>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "interactive/pty_session.hpp"
#include "support/fake_cloud.hpp"
#include "support/temp_dir.hpp"

namespace orvak::testing {
namespace {

using interactive::testing::PtyProgram;
using interactive::testing::PtySession;
using ::testing::HasSubstr;

// Gives each test its own fake platform and its own directory tree, so builds, stored objects and
// recorded requests start out empty. The tests type to the real binary and then check the screen,
// the exit status and what the platform received.
class InteractiveUploadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // One build has its version in buildVersion, the other in gameVersion, and both must be
    // usable. They appear in the select as 2.0.0 and 1.0.0.
    cloud.listBody = R"({"total":2,"data":[{"id":"major-build-0002","buildVersion":"2.1.0"},)"
                     R"({"id":"major-build-0001","gameVersion":"1.4"}]})";
    cloud.start();
    dir.mkdir("home");
    // Two files on purpose: the tests count stored objects, and the continued upload needs one
    // file that was stored and one that was not.
    dir.write("work/Game/game.exe", "MZ");
    dir.write("work/Game/data.pak", "data");
  }
  // Starts orvak in the child of a pseudo-terminal.
  std::unique_ptr<PtySession> start(std::vector<std::string> args, bool withToken = true,
                                    std::vector<std::pair<std::string, std::string>> extra = {}) {
    // The address is read here and not kept as a constant, because the server has to be running
    // before its URL can be used.
    std::string api = cloud.server.url() + "/api/v3";
    std::string cloudURL = cloud.server.url() + "/cloud-builds";
    // A home directory inside the temporary tree keeps the run away from the settings and the
    // saved token of whoever runs the tests.
    std::string home = dir.at("home");
    std::string work = dir.at("work");
    PtyProgram program;
    program.argv = {ORVAK_BINARY, "builds", "upload"};
    program.argv.insert(program.argv.end(), args.begin(), args.end());
    program.env = {
        {"HOME", home}, {"ORVAK_API_BASE_URL", api}, {"ORVAK_CLOUD_BUILDS_URL", cloudURL}};
    if (withToken) program.env.emplace_back("ACCESS_TOKEN", FakeCloud::kAccessToken);
    program.env.insert(program.env.end(), extra.begin(), extra.end());
    // Makes the relative path "Game" in the answers and flags point to the folder created in
    // SetUp.
    program.cwd = work;
    return std::make_unique<PtySession>(program);
  }

  FakeCloud cloud;
  TempDir dir;
};

// Each answer is typed only after its question has appeared, so a missing or misplaced question
// fails at its own waitFor. Declining at the end lets the test cover the dialogue without an
// upload.
TEST_F(InteractiveUploadTest, AMinorBuildAskedStepByStepThenDeclined) {
  auto pty = start({});
  ASSERT_TRUE(pty->started());
  ASSERT_TRUE(pty->waitFor("Orvak Build Upload - Interactive Mode"));
  ASSERT_TRUE(pty->waitFor("Enter Game ID:"));
  pty->type("\r");
  ASSERT_TRUE(pty->waitFor("Value is required"));
  pty->type("abc\r");
  ASSERT_TRUE(
      pty->waitFor("Game ID must be a valid UUID (e.g. 550e8400-e29b-41d4-a716-446655440000)"));
  // \x15 is Ctrl-U, which clears the line. The rejected "abc" is still in the input, and without
  // it the ID would be appended to those letters and be refused again.
  pty->type("\x15" + kGame + "\r");
  ASSERT_TRUE(pty->waitFor("Select build creation type:"));
  pty->type("\r");  // "new", the default
  ASSERT_TRUE(pty->waitFor("Select build type:"));
  pty->type("\r");  // "minor", highlighted first
  ASSERT_TRUE(pty->waitFor("Fetching available major versions..."));
  ASSERT_TRUE(pty->waitFor("Select major version for this minor build:"));
  // The escape sequence is the Down arrow. The newest major version is highlighted first, so one
  // step down reaches 1.0.0, which stands for the build with game version 1.4.
  pty->type("\x1b[B\r");  // the second option: 1.0.0
  ASSERT_TRUE(pty->waitFor("Selected major version: major-build-0001"));
  ASSERT_TRUE(pty->waitFor("Enter game version (e.g., 1.2.3):"));
  pty->type("1.4.1\r");
  ASSERT_TRUE(pty->waitFor("Enter SDK version:"));
  pty->type("\r");  // the default 4.0.21
  ASSERT_TRUE(pty->waitFor("Enter local build directory path:"));
  pty->type("Game\r");
  ASSERT_TRUE(pty->waitFor("Enter executable path"));
  pty->type("missing.exe\r");
  ASSERT_TRUE(pty->waitFor("File not found: Game/missing.exe"));
  // No Ctrl-U here: the wrong path was submitted and the question is asked afresh with an empty
  // line, unlike the Game ID, which is refused while still being edited.
  pty->type("game.exe\r");
  ASSERT_TRUE(pty->waitFor("Enter changes description (optional, press Enter to skip):"));
  pty->type("\r");
  ASSERT_TRUE(pty->waitFor("Upload Summary:"));
  ASSERT_TRUE(pty->waitFor("SDK Version:         4.0.21"));
  ASSERT_TRUE(pty->waitFor("Major Build ID:      major-build-0001"));
  ASSERT_TRUE(pty->waitFor("CLI command for non-interactive use:"));
  // The C++ escape stands for a single backslash, the line continuation of a POSIX shell.
  ASSERT_TRUE(pty->waitFor("--major-build-id major-build-0001 \\"));
  ASSERT_TRUE(pty->waitFor("Proceed with upload?"));
  // The "n" is required, since Enter alone would take the default and start the upload.
  pty->type("n\r");
  ASSERT_TRUE(pty->waitFor("Upload cancelled by user"));
  int status = 0;
  pty->finish(status);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Reading single keys needs a changed terminal mode. It must be restored on exit, or the user's
  // shell would be left with a terminal that behaves oddly.
  EXPECT_TRUE(interactive::testing::sameMode(pty->mode(), pty->initialMode()));
  // Only the builds list was asked for; nothing was created.
  EXPECT_TRUE(cloud.server.requestsTo("/api/v3/korrin-server/game-builds/" + kGame).size() == 1);
  EXPECT_TRUE(cloud.server.requestsTo("/cloud-builds").empty());
}

// A build type given as a flag brings neither its question nor the warning about major builds, so
// the dialogue has just four stops before the upload.
TEST_F(InteractiveUploadTest, MissingValuesOnlyAndAConfirmedUpload) {
  auto pty = start({"--game-id", kGame, "--build-type", "major", "--local-directory", "Game",
                    "--exec-path", "game.exe", "--game-version", "2.0.0"});
  ASSERT_TRUE(pty->started());
  ASSERT_TRUE(
      pty->waitFor("Select build creation type:"));  // the missing values, then the description
  pty->type("\r");
  ASSERT_TRUE(pty->waitFor("Enter SDK version:"));
  pty->type("\r");
  ASSERT_TRUE(pty->waitFor("Enter changes description"));
  pty->type("From the terminal\r");
  ASSERT_TRUE(pty->waitFor("Changes:             From the terminal"));
  ASSERT_TRUE(pty->waitFor("Proceed with upload?"));
  pty->type("y\r");
  ASSERT_TRUE(pty->waitFor("Build uploaded successfully!"));
  int status = 0;
  pty->finish(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Checked after the end of the run, when the output is complete, so a question shown at any
  // point would be found.
  EXPECT_THAT(pty->output(), ::testing::Not(HasSubstr("Select build type:")));
  // Both files of the Game folder, game.exe and data.pak, have been stored.
  EXPECT_EQ(cloud.objects().size(), 2u);
  EXPECT_TRUE(interactive::testing::sameMode(pty->mode(), pty->initialMode()));
}

// The token is checked before the first question, so nobody answers a whole dialogue only to learn
// at the end that the upload can't start.
TEST_F(InteractiveUploadTest, WithoutATokenNothingIsAsked) {
  auto pty = start({"--game-id", kGame}, /*withToken=*/false);
  ASSERT_TRUE(pty->started());
  int status = 0;
  pty->finish(status);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  // Comparing the complete output also proves that no banner and no question came first. The line
  // ends in \r\n because the terminal turns the program's newline into both characters.
  EXPECT_EQ(pty->output(),
            "Error: no access token configured: save one with 'orvak auth set-token --access-token "
            "TOKEN', pass "
            "--access-token TOKEN, or set the ACCESS_TOKEN environment variable\r\n");
  EXPECT_TRUE(cloud.server.requests().empty());
  EXPECT_TRUE(interactive::testing::sameMode(pty->mode(), pty->initialMode()));
}

TEST_F(InteractiveUploadTest, CtrlCEndsTheRunWithTheStepsMessage) {
  auto pty = start({});
  ASSERT_TRUE(pty->waitFor("Enter Game ID:"));
  // The byte that Ctrl-C sends. The run must end through its normal error path, with status 1 and
  // the name of the step in the message.
  pty->type("\x03");
  int status = 0;
  pty->finish(status);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_THAT(pty->output(), HasSubstr("Error: failed to get game ID: interrupt"));
  EXPECT_TRUE(interactive::testing::sameMode(pty->mode(), pty->initialMode()));
}

// An upload of the chosen folder that failed part way is offered to be continued once the values
// are asked; continuing it creates no build and sends only the file not stored. One that began
// with other values is another build: no offer.
TEST_F(InteractiveUploadTest, AnUnfinishedUploadOfTheFolderIsOfferedToBeContinued) {
  const std::vector<std::pair<std::string, std::string>> quick = {
      {"ORVAK_TEST_TIME_SCALE", "0.001"}};
  // The values all three runs start from. The position of the game version matters: it is element
  // 9, which is replaced below to describe another build.
  const std::vector<std::string> values = {"--game-id",         kGame,  "--build-type", "major",
                                           "--local-directory", "Game", "--exec-path",  "game.exe",
                                           "--game-version",    "2.0.0"};
  // The first run uses up all three failures, so data.pak can be stored when the upload is
  // continued.
  cloud.failFile("data.pak", 3);  // fails its three attempts
  // The first run can't ask, so it gets the SDK version and creation type as flags. They must
  // equal the defaults that the later runs accept with Enter; otherwise the values would differ
  // and the upload would count as another build.
  auto first = values;
  first.insert(first.end(),
               {"--sdk-version", "4.0.21", "--build-creation-type", "new", "--no-interactive"});
  auto failed = start(first, true, quick);
  int status = 0;
  failed->finish(status);
  ASSERT_EQ(WEXITSTATUS(status), 1) << failed->output();
  // game.exe is the one file stored, which leaves data.pak for the continued run.
  ASSERT_THAT(failed->output(), HasSubstr("1 of 2 files stored; continue with: "));

  // Another game version: a new build, nothing offered.
  auto other = values;
  other[9] = "2.0.1";
  // The defaults of the values asked (creation type, SDK version, no description), then the
  // answer to "Proceed with upload?".
  auto answerDefaults = [](PtySession& pty, const char* proceed) {
    for (const char* question :
         {"Select build creation type:", "Enter SDK version:", "Enter changes description"}) {
      // Returns false instead of asserting, because a fatal GoogleTest assertion can't be used in
      // a function that returns a value. The callers assert on the result and add the screen's
      // content.
      if (!pty.waitFor(question)) return false;
      pty.type("\r");
    }
    if (!pty.waitFor("Proceed with upload?")) return false;
    pty.type(proceed);
    return true;
  };
  auto fresh = start(other, true, quick);
  ASSERT_TRUE(answerDefaults(*fresh, "n\r")) << fresh->output();
  // Declined, so this run uploads nothing and leaves the unfinished upload of 2.0.0 as it was for
  // the next one.
  fresh->finish(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_THAT(fresh->output(), ::testing::Not(HasSubstr("unfinished upload")));

  // The failed run created a build and sent files. Without this, the counts below would include
  // its requests and say nothing about the continued run.
  cloud.server.clearRequests();
  auto pty = start(values, true, quick);
  ASSERT_TRUE(answerDefaults(*pty, "y\r")) << pty->output();
  // (The question wraps at the terminal's 80 columns.)
  ASSERT_TRUE(pty->waitFor("files stored). Continue it?")) << pty->output();
  // Only the part before the line break is searched for; the rest of the question was matched by
  // the wait above.
  EXPECT_THAT(pty->output(), HasSubstr("An unfinished upload of this folder exists (build "
                                       "build-0123456789, 1 of 2"));
  pty->type("\r");  // yes, the default
  ASSERT_TRUE(pty->waitFor("Build uploaded successfully!"));
  pty->finish(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << pty->output();
  EXPECT_TRUE(cloud.server.requestsTo("/api/v3/korrin-server/game-builds").empty());
  EXPECT_TRUE(cloud.server.requestsTo("/cloud-builds/register-build-files").empty());
  EXPECT_EQ(cloud.server.requestsTo("/storage/").size(), 1u);  // data.pak only
  // One object is from the failed run and one from this run, so together they make up the whole
  // folder.
  EXPECT_EQ(cloud.objects().size(), 2u);
  EXPECT_TRUE(interactive::testing::sameMode(pty->mode(), pty->initialMode()));
}

}  // namespace
}  // namespace orvak::testing
