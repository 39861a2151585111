// Where an upload keeps its state files when the home folder can't hold them: build/orvak with a
// temporary HOME whose .orvak-upload-state is taken by a file, against the in-process platform.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/cli_fixture.hpp"
#include "support/fake_cloud.hpp"

namespace orvak::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

class StateFolderTest : public CliTest {
 protected:
  void SetUp() override {
    cloud.start();
    work.write("Game/game.exe", "MZ-exe");
    work.write("Game/Data/level1.pak", "level one");
    home.write(".orvak-upload-state", "not a folder");
  }
  RunResult upload(std::map<std::string, std::string> extra) {
    auto e = cloud.cliEnv();
    e["ORVAK_TEST_TIME_SCALE"] = "0.001";
    e.merge(extra);
    // The working folder is the build folder: a state folder there would be uploaded next time.
    cwd = work.at("Game");
    return run(
        {"builds", "upload", "--game-id", kGame, "--exec-path", "game.exe", "--local-directory",
         ".", "--build-type", "major", "--game-version", "1", "--sdk-version", "4"},
        e);
  }
  static size_t stateFiles(const std::string& dir) {
    if (!fs::is_directory(dir)) return 0;
    return static_cast<size_t>(std::distance(fs::directory_iterator(dir), {}));
  }
  FakeCloud cloud;
  TempDir scratch;
};

TEST_F(StateFolderTest, StateGoesToTheStateHomeThenAPrivateTemporaryFolderNeverTheBuild) {
  const std::string uid = std::to_string(::geteuid());
  const std::string privateDir = scratch.at("tmp/orvak-upload-state-" + uid);
  fs::create_directories(scratch.at("tmp"));

  // Storage refuses every file, so each run keeps its build's record and journal where it put
  // them (a completed upload removes its state).
  cloud.failStoragePuts = 1000;
  auto xdg = upload({{"XDG_STATE_HOME", scratch.at("state")}, {"TMPDIR", scratch.at("tmp")}});
  EXPECT_EQ(xdg.exitCode, 1) << xdg.err;
  EXPECT_EQ(stateFiles(scratch.at("state/orvak-upload-state")), 2u);
  EXPECT_FALSE(fs::exists(privateDir));

  auto temporary = upload({{"TMPDIR", scratch.at("tmp")}});
  EXPECT_EQ(temporary.exitCode, 1) << temporary.err;
  EXPECT_EQ(stateFiles(privateDir), 2u);
  cloud.failStoragePuts = 0;
  struct stat st {};
  ASSERT_EQ(::lstat(privateDir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  // A folder of that name that others may enter is not the user's private one: the upload goes
  // on without state, after one warning.
  fs::remove_all(privateDir);
  fs::create_directories(privateDir);
  fs::permissions(privateDir, fs::perms(0755));
  auto none = upload({{"TMPDIR", scratch.at("tmp")}});
  EXPECT_EQ(none.exitCode, 0) << none.err;
  EXPECT_THAT(none.out,
              HasSubstr("⚠️  no folder can hold the upload's state files: mkdir " +
                        home.at(".orvak-upload-state") + ": not a directory; " + privateDir +
                        " is open to other users (mode 0755); the upload goes on without them "
                        "(an interrupted upload starts its files again)\n"));
  EXPECT_EQ(stateFiles(privateDir), 0u);

  EXPECT_THAT(none.out, HasSubstr("🎉"));
  for (const auto* r : {&xdg, &temporary, &none})
    EXPECT_THAT(r->out + r->err, Not(HasSubstr(".orvak-upload-state/")));
  EXPECT_FALSE(fs::exists(work.at("Game/.orvak-upload-state")));
  for (const auto& [key, object] : cloud.objects())
    EXPECT_THAT(key, Not(HasSubstr("upload-state"))) << key;
}

}  // namespace
}  // namespace orvak::testing
