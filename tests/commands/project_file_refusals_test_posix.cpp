// orvak.json files that must not be read: a named pipe (whose open would block), a link to an
// endless device, a file too large to be a project file, and another user's file. build/orvak
// with a temporary HOME and working directory; each is passed over with one warning.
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

class ProjectFileRefusalsTest : public CliTest {};

TEST_F(ProjectFileRefusalsTest, FilesThatAreNoProjectFileOfTheUsersArePassedOverWithAWarning) {
  const std::string path = work.at("orvak.json");
  const std::string none =
      "No orvak.json found in the current directory or any parent "
      "directory.\nRun `orvak config init` to create one in " +
      work.path() + "\n";
  struct Case {
    const char* name;
    std::function<bool()> make;  // false: not possible here
    std::string warning;
  } cases[] = {
      {"named pipe", [&] { return ::mkfifo(path.c_str(), 0644) == 0; },
       "Ignoring project file: " + path + " is not a regular file"},
      {"link to /dev/zero", [&] { return ::symlink("/dev/zero", path.c_str()) == 0; },
       "Ignoring project file: " + path + " is not a regular file"},
      {"over 1 MiB",
       [&] {
         work.write("orvak.json", "{\"game_id\":\"" + std::string(1 << 20, 'g') + "\"}");
         return true;
       },
       "Ignoring project file: " + path + " is larger than 1048576 bytes"},
      {"another user's",
       [&] {
         work.write("orvak.json", R"({"exclude":["*.pak"],"game_id":"g"})");
         return ::geteuid() == 0 && ::chown(path.c_str(), 65534, 65534) == 0;
       },
       "Ignoring project file " + path + ": it is owned by nobody (uid 65534), not by you or root"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(path);
    if (!c.make()) {
      ADD_FAILURE() << "could not make the file";  // CI runs as root
      continue;
    }
    auto show = run({"config", "show"});
    EXPECT_EQ(show.exitCode, 0) << show.err;
    EXPECT_EQ(show.out, "⚠️  " + c.warning + "\n" + none);
    EXPECT_EQ(show.err, "");

    // The upload asks for what the file would have given, and doesn't hang on it.
    auto upload = run({"builds", "upload", "--dry-run", "--no-interactive", "--exec-path",
                       "game.exe", "--local-directory", "Game", "--build-type", "major",
                       "--game-version", "1", "--sdk-version", "4"});
    EXPECT_EQ(upload.exitCode, 1);
    EXPECT_THAT(upload.out, HasSubstr("⚠️  " + c.warning + "\n"));
    EXPECT_THAT(upload.err, HasSubstr("Error: game-id is required"));
  }
}

// The user's configuration file gets the same care: opened without waiting, read only when it is
// a regular file of at most 1 MiB. The one named with --config is refused with an error before
// anything else runs; the default one is passed over with a warning. Ownership is not asked:
// the file is in the user's home or named by the user.
TEST_F(ProjectFileRefusalsTest, ConfigurationFilesThatCanNotBeReadSafelyAreRefused) {
  const std::string fifo = work.at("fifo.json");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string large = work.write("large.json", std::string((1 << 20) + 1, ' ') + "{}");
  struct Case {
    std::vector<std::string> config;
    std::string error;
  } given[] = {
      {{"--config", fifo},
       "Error: failed to read config file: " + fifo +
           " is not a regular file; name a regular JSON file\n"},
      {{"--config", large},
       "Error: failed to read config file: " + large +
           " is larger than 1048576 bytes; name a regular JSON file\n"},
  };
  for (const auto& c : given) {
    auto args = c.config;
    args.insert(args.end(), {"auth", "status"});
    auto r = run(args);
    EXPECT_EQ(r.exitCode, 1) << c.config[1];
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.error);
  }

  const std::string defaultFile = home.at(".orvak/config.json");
  std::filesystem::create_directories(home.at(".orvak"));
  ASSERT_EQ(::symlink("/dev/zero", defaultFile.c_str()), 0);
  auto status = run({"auth", "status"});
  EXPECT_EQ(status.exitCode, 0);
  EXPECT_EQ(status.err,
            "⚠️  Ignoring config file: " + defaultFile + " is not a regular file\n");
  EXPECT_THAT(status.out, HasSubstr("Status: ❌ No token saved\n"));
  // Saving a token doesn't read the device either, and leaves it alone.
  auto save = run({"auth", "logout"});
  EXPECT_EQ(save.exitCode, 1);
  EXPECT_THAT(save.err,
              ::testing::EndsWith("Error: failed to update config: /dev/zero is not a regular "
                                  "file\n"));
  EXPECT_TRUE(std::filesystem::is_symlink(defaultFile));
}

}  // namespace
}  // namespace orvak::testing
