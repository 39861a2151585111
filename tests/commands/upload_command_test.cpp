// `builds upload` as a CI pipeline runs it: every value as a flag, against an in-process platform.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "api/crc64nvme.hpp"
#include "support/cli_fixture.hpp"
#include "support/fake_cloud.hpp"
#include "support/native_path.hpp"
#include "util/json_decode.hpp"

namespace orvak::testing {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

class UploadCommandTest : public CliTest {
 protected:
  void SetUp() override {
    cloud.start();
    work.write("Game/game.exe", "MZ-exe");
    work.write("Game/Data/level1.pak", "level one");
    work.write("Game/.DS_Store", "x");
  }
  std::map<std::string, std::string> env(bool withToken = true) {
    std::map<std::string, std::string> e{{"ORVAK_API_BASE_URL", cloud.server.url() + "/api/v3"},
                                         {"ORVAK_CLOUD_BUILDS_URL", cloud.server.url() + "/cloud-builds"},
                                         {"TZ", "UTC"}};
    if (withToken) e["ACCESS_TOKEN"] = FakeCloud::kAccessToken;
    return e;
  }
  std::vector<std::string> upload(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"builds",          "upload",       "--game-id",     kGame,
                                     "--exec-path",     "game.exe",     "--local-directory", "Game",
                                     "--build-type",    "major",        "--game-version", "1.2.3",
                                     "--sdk-version",   "4.0.21"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }
  std::vector<std::string> paths() {
    std::vector<std::string> out;
    for (const auto& r : cloud.server.requests()) out.push_back(r.method + " " + r.path);
    return out;
  }
  FakeCloud cloud;
};

TEST_F(UploadCommandTest, ACompleteUploadOfASmallBuild) {
  auto r = run(upload(), env());
  ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
  EXPECT_EQ(r.err, "");
  auto seen = paths();
  ASSERT_EQ(seen.size(), 9u);
  EXPECT_EQ(seen[0], "GET /api/v3/authentication/cli");
  EXPECT_EQ(seen[1], "POST /api/v3/korrin-server/game-builds");
  EXPECT_EQ(seen[2], "GET /api/v3/authentication/cli");
  EXPECT_EQ(seen[3], "POST /cloud-builds/register-build-files");
  EXPECT_EQ(seen.back(), "PUT /cloud-builds/upload-done/build-0123456789");
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "GET /cloud-builds/s3/params"), 2);

  auto requests = cloud.server.requests();
  EXPECT_EQ(requests[1].body, R"({"gameVersionId":")" + kGame +
                                  R"(","basePath":"Game","execPath":"game.exe","gameVersion":"1.2.3",)"
                                  R"("sdkVersion":"4.0.21","buildCreationType":"new","buildType":"major"})");
  auto crc = [](const std::string& content) {
    return api::crc64nvmeBase64(api::crc64nvme(0, content.data(), content.size()));
  };
  EXPECT_EQ(requests[3].body, R"({"buildId":"build-0123456789","files":[{"path":"Game/Data/level1.pak","size":9,)"
                              R"("crc64nvme":")" + crc("level one") + R"("},{"path":"Game/game.exe","size":6,)"
                              R"("crc64nvme":")" + crc("MZ-exe") + R"("}]})");
  EXPECT_EQ(cloud.objects().size(), 2u);
  EXPECT_THAT(r.out, StartsWith("ℹ️  Starting build upload to Orvak\n\nℹ️  Starting complete upload process\n"));
  EXPECT_THAT(r.out, HasSubstr("✅ Successfully registered 2 build files for build: build-0123456789\n"
                               "✅ Successfully registered 2 build files\n"
                               "ℹ️  Found 2 files (15 B total)\n"));
  EXPECT_THAT(r.out, HasSubstr("ℹ️  Final metrics:\nℹ️  Build ID: build-0123456789\nℹ️  Files uploaded: 2\n"
                               "ℹ️  Total size: 15 B\nℹ️  Upload time: 0s\n"));
  EXPECT_THAT(r.out, EndsWith("✅ Build uploaded successfully!\nℹ️  Build ID:       build-0123456789\n"
                              "ℹ️  Files uploaded: 2\nℹ️  Total size:     15 B\nℹ️  Upload time:    0s\n\n"
                              "✅ Your build is now available on the Orvak platform!\n"));
}

TEST_F(UploadCommandTest, ExecutableOnlyRegistration) {
  auto r = run(upload({"--skip-file-registration"}), env());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto body = *util::parseJson(cloud.server.requestsTo("/cloud-builds/register-build-files").at(0).body);
  ASSERT_EQ(body["files"].size(), 1u);
  EXPECT_EQ(body["files"][0]["path"], "Game/game.exe");
  EXPECT_EQ(body["files"][0]["size"], 6);
  EXPECT_TRUE(body["files"][0].contains("crc64nvme"));
  EXPECT_THAT(r.out, HasSubstr("ℹ️  Registering executable only: Game/game.exe\n"));
  EXPECT_THAT(r.out, HasSubstr("✅ Registered 1 file (executable only)\n"));
  EXPECT_EQ(cloud.objects().size(), 2u);  // every file is still sent
}

TEST_F(UploadCommandTest, ADotDirectoryIsNamedAfterTheWorkingDirectory) {
  cwd = work.at("Game");
  auto args = upload({"--skip-file-registration"});
  args[7] = ".";
  auto r = run(args, env());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(cloud.server.requestsTo("/api/v3/korrin-server/game-builds").at(0).body, HasSubstr(R"("basePath":"Game")"));
  auto body = *util::parseJson(cloud.server.requestsTo("/cloud-builds/register-build-files").at(0).body);
  EXPECT_EQ(body["files"][0]["path"], "Game/game.exe");
  EXPECT_EQ(body["files"][0]["size"], 6);  // the executable was found among the scanned files
}

TEST_F(UploadCommandTest, AnInvalidBuildIDFromTheServerStopsBeforeRegistration) {
  cloud.createdBuildID = "short";
  auto r = run(upload(), env());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.out, HasSubstr("✅ Build created successfully with ID: short\n"));
  EXPECT_EQ(r.err, "Error: complete upload failed: invalid build ID received: invalid build ID: 'short'\n");
  EXPECT_TRUE(cloud.server.requestsTo("/cloud-builds/").empty());
}

TEST_F(UploadCommandTest, ATransferFailureMarksTheBuildFailed) {
  work.write("Single/game.exe", "MZ");
  cloud.failStoragePuts = 1;
  cloud.storageStatus = 403;
  cloud.storageBody = "denied";
  auto args = upload();
  args[7] = "Single";
  auto r = run(args, env());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err,
            "❌ Upload failed, marking build as failed: failed to upload Single/game.exe: upload failed with status "
            "403: denied\n"
            "Error: complete upload failed: failed to upload files: failed to upload Single/game.exe: upload failed "
            "with status 403: denied\n");
  EXPECT_THAT(r.out, HasSubstr("✅ Successfully marked upload as failed for build: build-0123456789\n"));
  EXPECT_EQ(cloud.server.requestsTo("/cloud-builds/upload-done").size(), 0u);

  cloud.failStoragePuts = 1;
  cloud.failUploadFailed = 500;
  auto unmarked = run(args, env());
  EXPECT_EQ(unmarked.exitCode, 1);
  EXPECT_THAT(unmarked.out,
              HasSubstr("⚠️  Failed to mark upload as failed: mark upload failed failed with status 500: failed refused\n"));
  EXPECT_THAT(unmarked.err, EndsWith("Error: complete upload failed: failed to upload files: failed to upload "
                                     "Single/game.exe: upload failed with status 403: denied\n"));
}

TEST_F(UploadCommandTest, RegistrationAndFinalMarkFailuresLeaveTheBuildUnmarked) {
  cloud.failRegistration = 500;
  auto reg = run(upload(), env());
  EXPECT_EQ(reg.err, "Error: complete upload failed: failed to register build files: failed to register build files, "
                     "status 500: registration refused\n");
  EXPECT_TRUE(cloud.server.requestsTo("/cloud-builds/upload-").empty());
  cloud.failRegistration = 0;
  cloud.failUploadDone = 503;
  auto done = run(upload(), env());
  EXPECT_EQ(done.err, "Error: complete upload failed: failed to mark upload as complete: failed to mark upload as "
                      "complete, status 503: done refused\n");
}

TEST_F(UploadCommandTest, ValidationsInOrder) {
  work.mkdir("Game/bin");
  work.write("Game/run.sh", "#!/bin/sh");
  work.write("outside.exe", "MZ");
  struct Case {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"--game-id", kGame}, "invalid build-type: . Must be one of: major, minor"},
      {{"--build-creation-type", "modification", "--build-type", "x"},
       "modification builds are not supported from the CLI; create modification builds from Pelmora"},
      {{"--build-creation-type", "sdkfree", "--build-type", "major"},
       "invalid build-creation-type: sdkfree. Must be one of: new, sdkFree"},
      {{"--build-type", "Minor"}, "invalid build-type: Minor. Must be one of: major, minor"},
      {{"--build-type", "major"}, "game-version is required for all build types"},
      {{"--build-type", "major", "--game-version", "1"}, "sdk-version is required for build-creation-type 'new'"},
      {{"--build-type", "minor", "--game-version", "1", "--build-creation-type", "sdkFree"},
       "major-build-id is required for build-type 'minor'"},
      {{"--build-type", "major", "--game-version", "1", "--sdk-version", "4"}, "game-id is required"},
      {{"--build-type", "major", "--game-version", "1", "--sdk-version", "4", "--game-id", "550e8400e29b41d4a716446655440000"},
       "game-id \"550e8400e29b41d4a716446655440000\" is not a valid UUID — find it on the Environments page in Pelmora"},
      {{"--build-type", "major", "--game-version", "1", "--sdk-version", "4", "--game-id", kGame}, "exec-path is required"},
      {{"--build-type", "major", "--game-version", "1", "--sdk-version", "4", "--game-id", kGame, "--exec-path", "g.exe"},
       "local-directory is required"},
      {{"--build-type", "major", "--game-version", "1", "--sdk-version", "4", "--game-id", kGame, "--exec-path",
        "missing.exe", "--local-directory", "Game"},
       "exec-path \"missing.exe\" does not exist inside local-directory \"Game\"\n  Full path checked: " +
           nativePath("Game/missing.exe") +
           "\n  Make sure exec-path is relative to --local-directory (e.g. game.exe or bin/game.exe)"},
      {{"--build-type", "major", "--game-version", "1", "--sdk-version", "4", "--game-id", kGame, "--exec-path", "bin",
        "--local-directory", "Game"},
       "exec-path \"bin\" resolves to a directory, not a file (full path: " + nativePath("Game/bin") + ")"},
      {{"--build-type", "major", "--game-version", "1", "--sdk-version", "4", "--game-id", kGame, "--exec-path",
        "run.sh", "--local-directory", "Game"},
       "exec-path \"run.sh\" must end with .exe, .cmd, or .bat"},
      {{"--build-type", "major", "--game-version", "1", "--sdk-version", "4", "--game-id", kGame, "--exec-path",
        "../outside.exe", "--local-directory", "Game"},
       "exec-path \"../outside.exe\" leads outside local-directory \"Game\" (full path: outside.exe)"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"builds", "upload", "--no-interactive"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = run(args, env());
    EXPECT_EQ(r.exitCode, 1) << c.error;
    EXPECT_EQ(r.err, "Error: " + c.error + "\n");
  }
  EXPECT_TRUE(cloud.server.requests().empty());
}

TEST_F(UploadCommandTest, ProjectDefaultsFillEmptyFlagsOnly) {
  work.write("orvak.json", R"({"game_id":")" + kGame + R"(","exec_path":"game.exe","local_directory":"Game",)"
                           R"("build_type":"major","game_version":"9.9.9","sdk_version":"4.0.21",)"
                           R"("skip_file_registration":true})");
  auto r = run({"builds", "upload", "--game-version", "1.0.0", "--dry-run"}, env());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("ℹ️  Game Version: 1.0.0\n"));  // the flag wins
  EXPECT_THAT(r.out, HasSubstr("ℹ️  Game ID: " + kGame + "\n"));

  work.write("orvak.json", "{not json");
  auto broken = run(upload({"--dry-run"}), env());
  EXPECT_EQ(broken.exitCode, 0);
  EXPECT_THAT(broken.out + broken.err, Not(HasSubstr("orvak.json")));
}

TEST_F(UploadCommandTest, DryRunListsAtMostTwentyFilesInByteOrder) {
  for (int i = 0; i < 20; ++i) work.write(fmt::format("Game/Data/f{:02}.bin", i), "x");
  work.write("Game/Thumbs.db", "x");
  auto r = run(upload({"--dry-run", "--poll"}), env(false));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("ℹ️  Files to be uploaded:\nℹ️  ==================\nℹ️    Game/Data/f00.bin (1 B)\n"));
  EXPECT_THAT(r.out, HasSubstr("ℹ️    Game/Data/f19.bin (1 B)\nℹ️    ... and 2 more files\n\n"));
  EXPECT_THAT(r.out, HasSubstr("ℹ️    Total files: 22\nℹ️    Total size: 35 B\n"));
  EXPECT_THAT(r.out, Not(HasSubstr("Thumbs.db")));
  EXPECT_THAT(r.out, Not(HasSubstr("Polling")));
  EXPECT_TRUE(cloud.server.requests().empty());
}

TEST_F(UploadCommandTest, PollAfterUpload) {
  cloud.buildStatuses = {"pending", "ready"};
  auto r = run(upload({"--poll", "--interval", "0"}), env());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("✅ Your build is now available on the Orvak platform!\n\n"
                               "ℹ️  Polling build build-0123456789 every 0s until it leaves pending state...\n"));
  EXPECT_THAT(r.out, EndsWith("🔄 [2] Build build-0123456789 — status: ready (updated: 2024-03-05T14:07:09Z)\n\n"
                              "✅ Build build-0123456789 is ready!\n"));
}

}  // namespace
}  // namespace orvak::testing
