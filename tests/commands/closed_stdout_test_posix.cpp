// `orvak builds upload ... | head -1`: the reader closes standard output after one line, and the
// upload still runs to its end and marks the build.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/cli_fixture.hpp"
#include "support/fake_cloud.hpp"

namespace orvak::testing {
namespace {

using ::testing::HasSubstr;

class ClosedStdoutTest : public CliTest {};

TEST_F(ClosedStdoutTest, AnUploadWhoseOutputIsClosedIsStillMarkedDone) {
  FakeCloud cloud;
  cloud.start();
  work.write("Game/game.exe", "MZ-exe");
  for (int i = 0; i < 20; ++i) work.write("Game/Data/file" + std::to_string(i) + ".pak", "data");
  RunOptions o;
  o.home = home.path();
  o.cwd = work.path();
  o.env = cloud.cliEnv();
  // The pipe's reader takes one line and goes; orvak's exit status is reported on stderr.
  auto r =
      runProgram("/bin/bash",
                 {"-c", R"("$@" | head -n 1 >/dev/null; echo "orvak exited ${PIPESTATUS[0]}" >&2)",
                  "upload", ORVAK_BINARY, "builds", "upload", "--game-id", kGame, "--exec-path",
                  "game.exe", "--local-directory", "Game", "--build-type", "major",
                  "--game-version", "1.2.3", "--sdk-version", "4.0.21"},
                 o);
  EXPECT_THAT(r.err, HasSubstr("orvak exited 0\n"));
  EXPECT_EQ(cloud.server.requestsTo("/cloud-builds/upload-done/").size(), 1u);
  EXPECT_TRUE(cloud.server.requestsTo("/cloud-builds/upload-failed/").empty());
  EXPECT_EQ(cloud.objects().size(), 21u);
}

}  // namespace
}  // namespace orvak::testing
