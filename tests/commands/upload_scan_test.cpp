// `builds upload` and its dry run over the build folder's scan: what the filter leaves out and
// how to send it, links that lead outside, refusals before the build exists, and the order of
// many checksummed files.
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "checksum/crc64nvme.hpp"
#include "support/cli_fixture.hpp"
#include "support/fake_cloud.hpp"
#include "util/json_decode.hpp"

namespace orvak::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Takes the whole content in one call from a starting value of 0 and returns the base64 text form,
// the one the registration request carries in its crc64nvme field. Checks on stored objects
// compare the raw number instead and don't go through here.
std::string crcOf(const std::string& content) {
  return checksum::crc64nvmeBase64(checksum::crc64nvme(0, content.data(), content.size()));
}

// Gives each test a running fake cloud and a build folder that already holds the 6-byte
// Game/game.exe. Expected totals and lists therefore include that file beside whatever the test
// writes itself.
class UploadScanTest : public CliTest {
 protected:
  void SetUp() override {
    cloud.start();
    work.write("Game/game.exe", "MZ-exe");
  }
  std::map<std::string, std::string> env() { return cloud.cliEnv(); }
  std::vector<std::string> upload(std::vector<std::string> extra = {}) {
    return uploadArgsOf("Game", extra);
  }
  // The paths of the one registration request, in its order.
  std::vector<std::string> registered() {
    std::vector<std::string> paths;
    auto requests = cloud.server.requestsTo("/cloud-builds/register-build-files");
    // Anything but exactly one request is a failure, so a test that uploads more than once has to
    // clear the recorded requests in between. ADD_FAILURE doesn't leave the function; the early
    // return keeps requests[0] from being read on an empty list.
    if (requests.size() != 1) {
      ADD_FAILURE() << requests.size() << " registrations";
      return paths;
    }
    auto body = util::parseJson(requests[0].body);
    for (const auto& f : (*body)["files"]) paths.push_back(f["path"].get<std::string>());
    return paths;
  }
  FakeCloud cloud;
};

// Hidden and system files are left out by default, each named by its path inside the build on
// the skip line, in the dry run and in the summary's count; the flag or the project file's key
// sends them.
TEST_F(UploadScanTest, HiddenFilesAreShownWhenSkippedAndSentWhenAsked) {
  // The sizes matter further down: .env is 8 bytes, Thumbs.db 6, both .gitkeep files 0 and
  // level1.pak 9.
  work.write("Game/.env", "SECRET=1");
  work.write("Game/Data/.gitkeep", "");
  work.write("Game/Data/level1.pak", "level one");
  work.write("Game/Logs/.gitkeep", "");
  work.write("Game/Thumbs.db", "thumbs");

  auto skipped = run(upload(), env());
  ASSERT_EQ(skipped.exitCode, 0) << skipped.err;
  // Names are walked in byte order, where "." sorts before capitals and capitals before small
  // letters: .env, Data, Logs, Thumbs.db, game.exe.
  EXPECT_EQ(registered(), (std::vector<std::string>{"Game/Data/level1.pak", "Game/game.exe"}));
  // One unbroken substring, so it also fixes how skip lines and checksum lines alternate and that
  // nothing is printed between them. The total covers only what is sent: 9 + 6 = 15 bytes.
  EXPECT_THAT(skipped.out, HasSubstr("🔍 Root folder name: Game\n"
                                     "⏭️  Skipping hidden/system file: Game/.env\n"
                                     "⏭️  Skipping hidden/system file: Game/Data/.gitkeep\n"
                                     "🔍 Calculating checksum for: Game/Data/level1.pak\n"
                                     "⏭️  Skipping hidden/system file: Game/Logs/.gitkeep\n"
                                     "⏭️  Skipping hidden/system file: Game/Thumbs.db\n"
                                     "🔍 Calculating checksum for: Game/game.exe\n"
                                     "✅ Directory scan complete: 2 files, 15 B total\n"));
  EXPECT_THAT(skipped.out,
              HasSubstr("ℹ️  Files uploaded: 2\nℹ️  Skipped 4 hidden/system files\n"));

  // The expected text starts at the last file to be sent, which ties the skipped section to the
  // place right after the file list. Here each skipped file also gets its reason, unlike in the
  // real run.
  auto preview = run(upload({"--dry-run"}), env());
  ASSERT_EQ(preview.exitCode, 0) << preview.err;
  EXPECT_THAT(preview.out,
              HasSubstr("ℹ️    Game/game.exe (6 B)\n\n"
                        "ℹ️  Skipped: 4 files\n"
                        "ℹ️    Game/.env (hidden: the name starts with \".\")\n"
                        "ℹ️    Game/Data/.gitkeep (hidden: the name starts with \".\")\n"
                        "ℹ️    Game/Logs/.gitkeep (hidden: the name starts with \".\")\n"
                        "ℹ️    Game/Thumbs.db (system file)\n"
                        "ℹ️    --include-hidden uploads hidden and system files\n\n"
                        "ℹ️  ==================\n"));
  auto document = run(upload({"--dry-run", "--output", "json"}), env());
  ASSERT_EQ(document.exitCode, 0) << document.err;
  auto doc = util::parseJson(document.out);
  ASSERT_TRUE(doc.has_value()) << document.out;
  // Comparing the dumped array as text checks the order of the entries, their reasons and their
  // sizes in one go, and that there is no fifth entry.
  EXPECT_EQ((*doc)["skipped"].dump(), R"([{"path":"Game/.env","reason":"hidden","size":8},)"
                                      R"({"path":"Game/Data/.gitkeep","reason":"hidden","size":0},)"
                                      R"({"path":"Game/Logs/.gitkeep","reason":"hidden","size":0},)"
                                      R"({"path":"Game/Thumbs.db","reason":"system","size":6}])");
  EXPECT_EQ((*doc)["skippedCount"], 4);
  // Skipped files are not part of totalFiles: the folder holds six files, 2 counted here and 4 in
  // skippedCount.
  EXPECT_EQ((*doc)["totalFiles"], 2);

  // All six files in the same walk order; hidden ones take their sorted place and are not appended
  // at the end.
  const std::vector<std::string> everything = {
      "Game/.env",          "Game/Data/.gitkeep", "Game/Data/level1.pak",
      "Game/Logs/.gitkeep", "Game/Thumbs.db",     "Game/game.exe"};
  struct Case {
    const char* name;
    std::vector<std::string> flags;
    std::string projectFile;  // orvak.json's content, when not empty
  } cases[] = {
      {"the flag", {"--include-hidden"}, ""},
      {"the project file", {}, R"({"include_hidden": true})"},
      {"the flag over the project file", {"--include-hidden"}, R"({"include_hidden": false})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The upload above and each earlier case left a registration behind, and registered() accepts
    // only one.
    cloud.server.clearRequests();
    // The project file lies beside Game, not in it, so it never shows up among the expected paths.
    if (!c.projectFile.empty()) work.write("orvak.json", c.projectFile);
    auto sent = run(upload(c.flags), env());
    // Keeps one case's project file from deciding the next. The first case wrote none, and the
    // failed removal is ignored.
    std::remove(work.at("orvak.json").c_str());
    ASSERT_EQ(sent.exitCode, 0) << sent.err;
    EXPECT_EQ(registered(), everything);
    EXPECT_THAT(sent.out, HasSubstr("🔍 Calculating checksum for: Game/.env\n"));
    // The shortened word matches both "Skipping" lines and the "Skipped" count, so neither may
    // appear.
    EXPECT_THAT(sent.out, Not(HasSubstr("Skipp")));
    // Being registered is not enough: the bytes must have arrived too. Objects are keyed by build
    // ID and path, and 8 is the length of the content.
    EXPECT_EQ(cloud.objects().at(std::string(FakeCloud::kBuildID) + "/Game/.env").crc,
              checksum::crc64nvme(0, "SECRET=1", 8));
  }
}

// Many files are checksummed on several threads, and still registered and shown in the walk's
// order, each with its own checksum.
TEST_F(UploadScanTest, ManyFilesAreRegisteredAndShownInWalkOrder) {
  std::vector<std::string> expected;
  std::map<std::string, std::string> contents;
  for (int d = 0; d < 3; ++d) {
    for (int f = 0; f < 100; ++f) {
      // Sizes are spread from 0 to below 200,000 bytes so that files take unequal time to
      // checksum. With d = 0, f = 0 gives an empty file, f = 1 gives 7,919 times "b", and f = 30
      // gives 237,570 % 200,000 = 37,570 times "e".
      std::string content((f * 7919 + d * 104729) % 200'000, static_cast<char>('a' + f % 26));
      // Adding 100 keeps every number at three digits, f100 to f199, so the order of the loops is
      // also the sorted order of the names. With plain numbers f10 would sort before f2.
      std::string rel = "Game/d" + std::to_string(d) + "/f" + std::to_string(100 + f) + ".bin";
      work.write(rel, content);
      expected.push_back(rel);
      contents[rel] = content;
    }
  }
  // Comes last because "g" sorts after the "d" of the three folders.
  expected.push_back("Game/game.exe");
  contents["Game/game.exe"] = "MZ-exe";
  auto r = run(upload(), env());
  ASSERT_EQ(r.exitCode, 0) << r.err;

  auto requests = cloud.server.requestsTo("/cloud-builds/register-build-files");
  // All 301 files have to travel in a single request.
  ASSERT_EQ(requests.size(), 1u);
  auto body = util::parseJson(requests[0].body);
  std::vector<std::string> paths;
  for (const auto& f : (*body)["files"]) {
    const std::string path = f["path"].get<std::string>();
    paths.push_back(path);
    // The checksum is looked up by path, so results swapped between threads fail here even when
    // the order is right. An unknown path would add an empty content to the map; the comparison of
    // paths below catches that.
    EXPECT_EQ(f["crc64nvme"].get<std::string>(), crcOf(contents[path])) << path;
    EXPECT_EQ(f["size"].get<int64_t>(), static_cast<int64_t>(contents[path].size())) << path;
  }
  EXPECT_EQ(paths, expected);
  std::vector<std::string> shown;
  const std::string marker = "🔍 Calculating checksum for: ";
  // Collects the path between the marker and the line end for each checksum line, resuming one
  // byte after the last match.
  for (size_t at = r.out.find(marker); at != std::string::npos; at = r.out.find(marker, at + 1)) {
    size_t end = r.out.find('\n', at);
    shown.push_back(r.out.substr(at + marker.size(), end - at - marker.size()));
  }
  EXPECT_EQ(shown, expected);
}

#ifndef _WIN32
// A link whose target lies outside the build folder is sent with its target's content, counted
// in a warning of the upload and listed by the dry run.
TEST_F(UploadScanTest, ALinkLeadingOutsideIsSentCountedAndListed) {
  work.write("Shared/common.pak", "shared bytes");
  work.write("Game/Data/level1.pak", "level one");
  ASSERT_EQ(symlink(work.at("Shared/common.pak").c_str(), work.at("Game/common.pak").c_str()), 0);
  // A relative target is resolved from the link's own folder, so this leads to
  // Game/Data/level1.pak. It is sent as a file of its own but must not count as external.
  ASSERT_EQ(symlink("Data/level1.pak", work.at("Game/level1.pak").c_str()), 0);  // inside

  auto r = run(upload(), env());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Both links count with the size of their targets: 6 for game.exe, 9 for level1.pak, 12 for
  // common.pak and 9 for the inner link make 36 bytes in 4 files.
  EXPECT_THAT(r.out, HasSubstr("✅ Directory scan complete: 4 files, 36 B total\n"
                               "⚠️  1 file is a link to a file outside the build folder: its "
                               "target's content is uploaded (--dry-run lists it)\n"));
  EXPECT_EQ(cloud.objects().at(std::string(FakeCloud::kBuildID) + "/Game/common.pak").crc,
            checksum::crc64nvme(0, "shared bytes", 12));

  auto preview = run(upload({"--dry-run"}), env());
  ASSERT_EQ(preview.exitCode, 0) << preview.err;
  EXPECT_THAT(
      preview.out,
      HasSubstr("ℹ️  Links to files outside the build folder (their targets' content is "
                "uploaded): 1\nℹ️    Game/common.pak -> " +
                work.at("Shared/common.pak") + "\n\n"));
  auto document = run(upload({"--dry-run", "--output", "json"}), env());
  ASSERT_EQ(document.exitCode, 0) << document.err;
  auto doc = util::parseJson(document.out);
  ASSERT_TRUE(doc.has_value()) << document.out;
  // The exact array with one entry also shows that the inner link is not reported.
  EXPECT_EQ((*doc)["externalLinks"].dump(),
            R"([{"path":"Game/common.pak","target":")" + work.at("Shared/common.pak") + R"("}])");
}

// What the upload could not send, or must never send, stops it before the build exists (no
// build left failed behind), and the dry run with the same words.
TEST_F(UploadScanTest, WhatTheListingRefusesLeavesNoBuild) {
  // The first two files are what orvak keeps in the home folder. The third is used only through
  // --config, which needs an environment key in the file it names.
  home.write(".orvak/config.json", R"({"access_token":"from-the-file"})");
  home.write(".orvak-upload-state/old.upload-state.json", "{}");
  work.write("mine/settings.json", R"({"environment":"production"})");
  // Every case puts its offending entry at this one path, so the expected messages can share it.
  const std::string entry = work.at("Game/entry");
  const std::string walkPrefix =
      "failed to scan directory: failed to walk directory: failed to calculate checksum for " +
      entry + ": ";
  // `own` is what orvak claims as its own: a whole folder for the default configuration and the
  // upload state, but just the file itself when --config names one.
  auto ownLink = [&](const std::string& target, const std::string& own) {
    return "failed to scan directory: 'Game/entry' is a link to '" + target + "' in orvak's own '" +
           own +
           "' (its configuration or upload state), which is never uploaded: remove the link or "
           "exclude it";
  };
  // `make` creates the entry and returns nothing, which the ASSERT macros inside the lambdas
  // require. For the named pipe, an ordinary open for reading would wait for a writer, so the run
  // must refuse it without blocking.
  struct Case {
    const char* name;
    std::function<void()> make;
    std::string error;
    std::vector<std::string> global;  // flags before the command
  } cases[] = {
      {"a link to a folder", [&] { ASSERT_EQ(symlink(work.at("mine").c_str(), entry.c_str()), 0); },
       walkPrefix + "read " + entry + ": is a directory"},
      {"a named pipe", [&] { ASSERT_EQ(mkfifo(entry.c_str(), 0644), 0); },
       walkPrefix + "open " + entry + ": not a regular file"},
      {"a link to a device", [&] { ASSERT_EQ(symlink("/dev/null", entry.c_str()), 0); },
       walkPrefix + "open " + entry + ": not a regular file"},
      {"a link to the access token's file",
       [&] { ASSERT_EQ(symlink(home.at(".orvak/config.json").c_str(), entry.c_str()), 0); },
       ownLink(home.at(".orvak/config.json"), home.at(".orvak"))},
      {"a link to the file --config names",
       [&] { ASSERT_EQ(symlink(work.at("mine/settings.json").c_str(), entry.c_str()), 0); },
       ownLink(work.at("mine/settings.json"), work.at("mine/settings.json")),
       {"--config", "mine/settings.json"}},
      {"a link into the upload state",
       [&] {
         ASSERT_EQ(
             symlink(home.at(".orvak-upload-state/old.upload-state.json").c_str(), entry.c_str()),
             0);
       },
       ownLink(home.at(".orvak-upload-state/old.upload-state.json"),
               home.at(".orvak-upload-state"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The checks for absent requests below must speak of this case alone.
    cloud.server.clearRequests();
    c.make();
    auto args = c.global;
    for (const auto& a : upload()) args.push_back(a);
    // Both runs meet the same entry; --dry-run is added only after the real one has finished.
    auto real = run(args, env());
    args.push_back("--dry-run");
    auto dry = run(args, env());
    // Removes the link itself, not its target. Left in place, it would make the next symlink or
    // mkfifo fail because the path exists.
    std::remove(entry.c_str());
    // The configuration file is named first, as in every run that reads one.
    const std::string configLine =
        "Using config file: " +
        (c.global.empty() ? home.at(".orvak/config.json") : std::string("mine/settings.json")) +
        "\n";
    EXPECT_EQ(real.exitCode, 1);
    EXPECT_EQ(real.err, configLine + "Error: complete upload failed: " + c.error + "\n");
    EXPECT_THAT(real.out, Not(HasSubstr("Build created")));
    // Neither the creation of a build nor a call to the cloud builds service may have been made,
    // by the real run or the dry one.
    EXPECT_TRUE(cloud.server.requestsTo("/api/v3/korrin-server/game-builds").empty());
    EXPECT_TRUE(cloud.server.requestsTo("/cloud-builds/").empty());
    EXPECT_EQ(dry.exitCode, 1);
    // Same reason as in the real run, without the "complete upload failed" prefix.
    EXPECT_EQ(dry.err, configLine + "Error: " + c.error + "\n");
  }
}
#endif

}  // namespace
}  // namespace orvak::testing
