// `builds upload` as a CI pipeline runs it: every value as a flag, against an in-process platform.
#ifndef _WIN32
#include <unistd.h>
#endif

#include <cstdio>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "checksum/crc64nvme.hpp"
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

// Fixture for the upload tests: a small build folder under the work directory and a running
// platform that records each request it receives. Tests read the outcome from three places: the
// exit code and output of run(), the requests in cloud.server, and the stored content in
// cloud.objects(). A test that loops over cases starts its own FakeCloud for each one, so the
// requests counted belong to that case alone.
class UploadCommandTest : public CliTest {
 protected:
  void SetUp() override {
    cloud.start();
    // These sizes are relied on further down: "MZ-exe" is 6 bytes and "level one" is 9, which
    // gives the 15 B total in the summaries. The .DS_Store file is there to be skipped, so it must
    // not add to the file count or the total.
    work.write("Game/game.exe", "MZ-exe");
    work.write("Game/Data/level1.pak", "level one");
    work.write("Game/.DS_Store", "x");
  }
  // The time zone is pinned so that local time is the same on every machine. Tests that loop over
  // fresh clouds start from this map and then replace the two URLs, because it points at the
  // fixture's own cloud.
  std::map<std::string, std::string> env(bool withToken = true) {
    auto e = cloud.cliEnv(withToken);
    e["TZ"] = "UTC";
    return e;
  }
  // Callers change single values by position: index 5 is the executable path, 7 the local
  // directory and 11 the game version. Extra flags come last, which lets a test drop them again
  // from the end. A new order of the base flags would make those edits hit the wrong values.
  std::vector<std::string> upload(std::vector<std::string> extra = {}) {
    return uploadArgsOf("Game", extra);
  }
  // Lists the requests in the order the server recorded them. The path carries no query string, so
  // the storage parameter calls of different files compare equal and can be counted; the query is
  // in the request's target.
  std::vector<std::string> paths() {
    std::vector<std::string> out;
    for (const auto& r : cloud.server.requests()) out.push_back(r.method + " " + r.path);
    return out;
  }
  FakeCloud cloud;
};

// Pins the whole exchange of a plain run: the requests and their order, the exact bodies, the
// stored objects and the printed summary.
TEST_F(UploadCommandTest, ACompleteUploadOfASmallBuild) {
  auto r = run(upload(), env());
  ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
  EXPECT_EQ(r.err, "");
  auto seen = paths();
  // Nine requests: two authentication checks, the creation, the registration, two parameter calls,
  // one store for each of the two files, and the final mark. Only the first four and the last are
  // pinned by position; the order among the four transfer requests is left open.
  ASSERT_EQ(seen.size(), 9u);
  EXPECT_EQ(seen[0], "GET /api/v3/authentication/cli");
  EXPECT_EQ(seen[1], "POST /api/v3/korrin-server/game-builds");
  EXPECT_EQ(seen[2], "GET /api/v3/authentication/cli");
  EXPECT_EQ(seen[3], "POST /cloud-builds/register-build-files");
  EXPECT_EQ(seen.back(), "PUT /cloud-builds/upload-done/build-0123456789");
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "GET /cloud-builds/s3/params"), 2);

  auto requests = cloud.server.requests();
  // The body is compared as text, not as parsed JSON, so this also pins the order of the keys and
  // shows that options left unset add no key.
  EXPECT_EQ(requests[1].body,
            R"({"gameVersionId":")" + kGame +
                R"(","basePath":"Game","execPath":"game.exe","gameVersion":"1.2.3",)"
                R"("sdkVersion":"4.0.21","buildCreationType":"new","buildType":"major"})");
  // The expected value comes from the same checksum code the program has, so the comparison proves
  // which content was hashed and how it is written in the body, not the algorithm itself.
  auto crc = [](const std::string& content) {
    return checksum::crc64nvmeBase64(checksum::crc64nvme(0, content.data(), content.size()));
  };
  // Files are listed in byte order of their paths: "Game/Data/level1.pak" precedes "Game/game.exe"
  // because an upper-case D sorts before a lower-case g.
  EXPECT_EQ(requests[3].body,
            R"({"buildId":"build-0123456789","files":[{"path":"Game/Data/level1.pak","size":9,)"
            R"("crc64nvme":")" +
                crc("level one") +
                R"("},{"path":"Game/game.exe","size":6,)"
                R"("crc64nvme":")" +
                crc("MZ-exe") + R"("}]})");
  EXPECT_EQ(cloud.objects().size(), 2u);
  EXPECT_THAT(
      r.out,
      StartsWith(
          "ℹ️  Starting build upload to Orvak\n\nℹ️  Starting complete upload process\n"));
  EXPECT_THAT(r.out,
              HasSubstr("✅ Successfully registered 2 build files for build: build-0123456789\n"
                        "✅ Successfully registered 2 build files\n"
                        "ℹ️  Found 2 files (15 B total)\n"));
  EXPECT_THAT(
      r.out,
      HasSubstr(
          "ℹ️  Final metrics:\nℹ️  Build ID: build-0123456789\nℹ️  Files uploaded: 2\n"
          "ℹ️  Total size: 15 B\nℹ️  Upload time: 0s\n"));
  // The summary ends with the average rate (the figure depends on the machine) and the time
  // of the whole command.
  EXPECT_THAT(
      r.out,
      HasSubstr("✅ Build uploaded successfully!\nℹ️  Build ID:       build-0123456789\n"
                "ℹ️  Files uploaded: 2\nℹ️  Skipped 1 hidden/system file\n"
                "ℹ️  Total size:     15 B\nℹ️  Upload time:    0s\n"
                "ℹ️  Average rate:   "));
  EXPECT_THAT(r.out, HasSubstr("⏭️  Skipping hidden/system file: Game/.DS_Store\n"));
  // The rate's figure varies, so the line is checked by its edges: the total is searched for from
  // the rate onwards, and the text between the two must end with the unit.
  auto rate = r.out.find("ℹ️  Average rate:   ");
  ASSERT_NE(rate, std::string::npos);
  auto total = r.out.find("\nℹ️  Total time:     ", rate);
  ASSERT_NE(total, std::string::npos);
  EXPECT_THAT(r.out.substr(rate, total - rate), EndsWith("B/s"));
  // The match for the total begins with its line break. The first line break after the rate must
  // be that same one, or something was printed between the two lines.
  EXPECT_EQ(r.out.substr(rate).find('\n'), total - rate) << "one line for the rate";
  EXPECT_THAT(r.out.substr(total),
              EndsWith("s\n\n✅ Your build is now available on the Orvak platform!\n"));
  // Four line breaks: the one that opens the match, two after the total time, and one after the
  // closing sentence. A further line anywhere in the tail would raise the count.
  EXPECT_EQ(std::count(r.out.begin() + static_cast<std::ptrdiff_t>(total), r.out.end(), '\n'), 4);
}

// The flag narrows what is registered, not what is sent: one entry in the registration, yet both
// files among the stored objects.
TEST_F(UploadCommandTest, ExecutableOnlyRegistration) {
  auto r = run(upload({"--skip-file-registration"}), env());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto body =
      *util::parseJson(cloud.server.requestsTo("/cloud-builds/register-build-files").at(0).body);
  ASSERT_EQ(body["files"].size(), 1u);
  EXPECT_EQ(body["files"][0]["path"], "Game/game.exe");
  EXPECT_EQ(body["files"][0]["size"], 6);
  EXPECT_TRUE(body["files"][0].contains("crc64nvme"));
  EXPECT_THAT(r.out, HasSubstr("ℹ️  Registering executable only: Game/game.exe\n"));
  EXPECT_THAT(r.out, HasSubstr("✅ Registered 1 file (executable only)\n"));
  EXPECT_EQ(cloud.objects().size(), 2u);  // every file is still sent
}

TEST_F(UploadCommandTest, ADotDirectoryIsNamedAfterTheWorkingDirectory) {
  // The run starts inside the build folder, so "." holds no name to use and "Game" can only come
  // from the working directory.
  cwd = work.at("Game");
  auto args = upload({"--skip-file-registration"});
  args[7] = ".";
  auto r = run(args, env());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(cloud.server.requestsTo("/api/v3/korrin-server/game-builds").at(0).body,
              HasSubstr(R"("basePath":"Game")"));
  auto body =
      *util::parseJson(cloud.server.requestsTo("/cloud-builds/register-build-files").at(0).body);
  EXPECT_EQ(body["files"][0]["path"], "Game/game.exe");
  EXPECT_EQ(body["files"][0]["size"], 6);  // the executable was found among the scanned files
}

// The ID is printed as created before it is checked, so the success line appears even though the
// run then fails.
TEST_F(UploadCommandTest, AnInvalidBuildIDFromTheServerStopsBeforeRegistration) {
  cloud.createdBuildID = "short";
  auto r = run(upload(), env());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.out, HasSubstr("✅ Build created successfully with ID: short\n"));
  EXPECT_EQ(
      r.err,
      "Error: complete upload failed: invalid build ID received: invalid build ID: 'short'\n");
  // The requests are matched by the start of their path, so this one check covers registration,
  // storage parameters and both final marks. With no valid ID, not even the failed mark is sent.
  EXPECT_TRUE(cloud.server.requestsTo("/cloud-builds/").empty());
}

TEST_F(UploadCommandTest, ATransferFailureMarksTheBuildFailed) {
  work.write("Single/game.exe", "MZ");
  // A build of one file gets three attempts, as a build of many does.
  cloud.failStoragePuts = 3;
  // The file is refused as often as it is tried, so its last attempt fails too. The count is used
  // up by the run and has to be set again before each later run that should fail.
  cloud.storageStatus = 403;
  cloud.storageBody = "denied";
  auto args = upload();
  args[7] = "Single";
  auto quick = env();
  quick["ORVAK_TEST_TIME_SCALE"] = "0.001";  // the waits between attempts and tries
  // With a single file in the folder all three refusals fall on it. In a folder of two files they
  // could be spread over both, and each might still succeed.
  auto r = run(args, quick);
  EXPECT_EQ(r.exitCode, 1);
  // The same cause appears twice on purpose: once as the build is about to be marked failed, and
  // once as the command's final error with the context of each caller in front.
  EXPECT_EQ(r.err,
            "❌ Upload failed, marking build as failed: failed to upload Single/game.exe: upload "
            "failed after 3 attempts for Single/game.exe: upload failed with status 403: denied\n"
            "Error: complete upload failed: failed to upload files: failed to upload "
            "Single/game.exe: upload failed after 3 attempts for Single/game.exe: upload failed "
            "with status 403: denied\n");
  // The printed wait is the scaled one: six seconds times 0.001 gives 6ms.
  EXPECT_THAT(r.out, HasSubstr("🔄 Retry attempt 3/3 for Single/game.exe (waiting 6ms)...\n"));
  EXPECT_THAT(r.out,
              HasSubstr("✅ Successfully marked upload as failed for build: build-0123456789\n"));
  // The run ends with what continues it: the same flags and --resume.
  EXPECT_THAT(r.out,
              ::testing::EndsWith(fmt::format(
                  "⚠️  0 of 1 files stored; continue with: orvak builds upload --game-id {} "
                  "--build-type major --build-creation-type new --game-version 1.2.3 "
                  "--sdk-version 4.0.21 --exec-path game.exe --local-directory Single "
                  "--no-interactive --resume\n",
                  kGame)));
  EXPECT_EQ(cloud.server.requestsTo("/cloud-builds/upload-done").size(), 0u);

  // The run's own flags come back too: its output format and its poll.
  cloud.failStoragePuts = 3;
  // Copied from the arguments of the first run, so what is added here is the only difference in
  // the line that continues the upload.
  auto polled = args;
  polled.insert(polled.end(),
                {"--output", "json", "--poll", "--interval", "3", "--poll-timeout", "90s"});
  auto json = run(polled, quick);
  EXPECT_EQ(json.exitCode, 1);
  // With JSON output the line that continues the upload is looked for on the error stream, whereas
  // the text run above has it on standard output. The timeout typed as 90s comes back as 1m30s,
  // the same duration in another spelling, and --resume still ends the line.
  EXPECT_THAT(json.err,
              HasSubstr("--no-interactive --output json --poll --interval 3 --poll-timeout 1m30s "
                        "--resume\n"));

  cloud.failStoragePuts = 3;
  cloud.failUploadFailed = 500;  // the mark is tried five times
  // The transfer and the mark both fail here. The failed mark is only a warning on standard
  // output; the exit code and the final error still tell of the transfer, which is the cause the
  // user needs.
  auto unmarked = run(args, quick);
  EXPECT_EQ(unmarked.exitCode, 1);
  EXPECT_THAT(unmarked.out, HasSubstr("⚠️  Failed to mark upload as failed: mark upload failed "
                                      "failed with status 500: failed refused\n"));
  EXPECT_THAT(unmarked.err,
              EndsWith("Error: complete upload failed: failed to upload files: failed to upload "
                       "Single/game.exe: upload failed after 3 attempts for Single/game.exe: "
                       "upload failed with status 403: denied\n"));
}

// A continued upload keeps the values its build was created with and the choice of its files: a
// run that gives others is refused, naming each, before anything is sent; the request ID, which
// only tracks the creation, may differ.
TEST_F(UploadCommandTest, AResumeWithOtherValuesIsRefusedNamingThem) {
  work.write("Single/game.exe", "MZ");
  cloud.failStoragePuts = 3;
  auto quick = env();
  quick["ORVAK_TEST_TIME_SCALE"] = "0.001";
  // The description is passed as an extra so that it ends the argument list, where it can be
  // removed below.
  auto args = upload({"--changes-description", "first cut"});
  args[7] = "Single";
  // This run has to fail: it uses up the three refusals and leaves an upload to continue. Later
  // runs in this test can therefore store the file without changing the cloud's settings.
  auto first = run(args, quick);
  ASSERT_EQ(first.exitCode, 1) << first.err;
  const std::string buildID = "build-0123456789";

  // Covers each kind of difference: a value changed, a value dropped, a value added where the
  // build had none, and a list that was empty.
  auto changed = args;
  changed[11] = "1.2.4";                            // --game-version
  changed.erase(changed.end() - 2, changed.end());  // no --changes-description
  changed.insert(changed.end(),
                 {"--runtime-environment", "linux", "--exclude", "*.pdb", "--resume"});
  // Clears the first run's requests. Without this, its creation and its store attempts would be
  // found by the checks below that expect none.
  cloud.server.clearRequests();
  auto refused = run(changed, quick);
  EXPECT_EQ(refused.exitCode, 1);
  // The differences are not named in the order they were typed: --runtime-environment comes before
  // --exclude on the command line and after it here. A value that is absent reads "none", while an
  // empty list reads [].
  EXPECT_EQ(refused.err,
            "Error: complete upload failed: failed to resume build " + buildID +
                ": this run gives other values than the upload it continues: --game-version "
                "\"1.2.4\" (the build has \"1.2.3\"), --changes-description none (the build has "
                "\"first cut\"), --exclude [\"*.pdb\"] (the build has []), --runtime-environment "
                "\"linux\" (the build has none); continue "
                "with the values the upload began with (the line that ended the earlier run gives "
                "them), or start a new upload without --resume\n");
  EXPECT_TRUE(cloud.server.requestsTo("/storage/").empty());
  EXPECT_TRUE(cloud.server.requestsTo("/cloud-builds/").empty());

  // Built from the first run's arguments, so the request ID is the only value that differs and
  // must not cause a refusal.
  auto same = args;
  same.insert(same.end(), {"--request-id", "ci-job-2", "--resume"});
  auto resumed = run(same, quick);
  ASSERT_EQ(resumed.exitCode, 0) << resumed.err;
  // The final mark carries the first run's build ID and no creation request was sent, which shows
  // that the upload went on with the existing build.
  EXPECT_EQ(cloud.server.requestsTo("/cloud-builds/upload-done/" + buildID).size(), 1u);
  EXPECT_TRUE(cloud.server.requestsTo("/api/v3/korrin-server/game-builds").empty());
}

// Once the build's record exists, a failure before the transfer (the registration, or a file
// gone between the walk and its checksum) marks it failed as a failed transfer does, so the
// platform never keeps a build pending for ever.
TEST_F(UploadCommandTest, FailuresBeforeTheTransferMarkTheBuildFailed) {
  // A registration status of 0 leaves the registration working, and an empty removedOnCreation
  // removes nothing, so each row brings about one failure only.
  struct Case {
    const char* name;
    std::vector<std::string> extra;
    int registrationStatus;
    std::string error;
    std::string removedOnCreation;  // a file removed as the build is created, after the walk
  } cases[] = {
      {"registration",
       {},
       500,
       "complete upload failed: failed to register build files: failed to register build files, "
       "status 500: "
       "registration refused"},
      {"executable-only registration",
       {"--skip-file-registration"},
       500,
       "complete upload failed: failed to register executable file: failed to register build "
       "files, status 500: "
       "registration refused"},
      {"checksums",
       {},
       0,
       "complete upload failed: failed to scan directory: failed to calculate checksum for " +
           work.at("Game/Data/level1.pak") + ": open " + work.at("Game/Data/level1.pak") +
           ": no such file or directory",
       "Game/Data/level1.pak"},
  };
  for (const auto& c : cases) {
    FakeCloud fresh;
    fresh.failRegistration = c.registrationStatus;
    if (!c.removedOnCreation.empty()) {
      // The creation request is the one moment between the walk, which has to list the file, and
      // the checksum, which has to miss it. Removed earlier, the file would simply not be part of
      // the build.
      fresh.onBuildCreated = [&] { std::remove(work.at(c.removedOnCreation).c_str()); };
    }
    fresh.start();
    auto e = env();
    e["ORVAK_TEST_TIME_SCALE"] = "0.001";  // a refused registration is tried five times
    // The environment came from the fixture's cloud, so both addresses must be replaced. If one
    // were left, part of the run would go to the other server and the counts below would be wrong.
    e["ORVAK_API_BASE_URL"] = fresh.server.url() + "/api/v3";
    e["ORVAK_CLOUD_BUILDS_URL"] = fresh.server.url() + "/cloud-builds";
    auto r = run(upload(c.extra), e);
    // Put back for the run after the loop, which uploads the same folder and is meant to fail at
    // registration.
    if (!c.removedOnCreation.empty()) work.write(c.removedOnCreation, "level one");
    EXPECT_EQ(r.exitCode, 1) << c.name;
    EXPECT_EQ(r.err, "Error: " + c.error + "\n") << c.name;
    EXPECT_EQ(fresh.server.requestsTo("/cloud-builds/upload-failed/build-0123456789").size(), 1u)
        << c.name;
    EXPECT_TRUE(fresh.server.requestsTo("/cloud-builds/upload-done").empty()) << c.name;
    EXPECT_TRUE(fresh.server.requestsTo("/storage").empty()) << c.name;
    EXPECT_THAT(r.out,
                HasSubstr("✅ Successfully marked upload as failed for build: build-0123456789\n"))
        << c.name;
  }

  // Registration and the failed mark are both refused. The mark's failure is reported as a warning
  // and does not replace the registration error.
  cloud.failRegistration = 500;
  cloud.failUploadFailed = 500;
  auto quick = env();
  quick["ORVAK_TEST_TIME_SCALE"] = "0.001";
  auto unmarked = run(upload(), quick);
  EXPECT_THAT(unmarked.out, HasSubstr("⚠️  Failed to mark upload as failed: mark upload failed "
                                      "failed with status 500: failed refused\n"));
  EXPECT_EQ(
      unmarked.err,
      "Error: complete upload failed: failed to register build files: failed to register build "
      "files, status 500: registration refused\n");
}

// Every file is stored: a mark that still fails after its tries leaves the build unmarked and
// says so, naming the build.
TEST_F(UploadCommandTest, AFailedFinalMarkLeavesTheBuildUnmarked) {
  cloud.failUploadDone = 503;
  auto e = env();
  e["ORVAK_TEST_TIME_SCALE"] = "0.001";
  auto done = run(upload(), e);
  EXPECT_EQ(done.exitCode, 1);
  EXPECT_EQ(
      done.err,
      "Error: complete upload failed: failed to mark upload as complete: failed to mark upload as "
      "complete, status 503: done refused; every file of build build-0123456789 is stored, only "
      "the mark of the upload as done is missing\n");
  EXPECT_THAT(done.out, HasSubstr("⚠️  PUT /cloud-builds/upload-done/build-0123456789 failed "
                                  "after 5 tries: status 503\n"));
  // Five sends of the same request, matching the number of tries in the warning. The build is not
  // marked failed afterwards, since that would give up files that are all stored.
  EXPECT_EQ(cloud.server.requestsTo("/cloud-builds/upload-done").size(), 5u);
  EXPECT_TRUE(cloud.server.requestsTo("/cloud-builds/upload-failed").empty());
}

// The executable is registered under the path the scan gives its file, whatever the spelling.
TEST_F(UploadCommandTest, TheExecutablePathIsWrittenAsTheScanWritesIt) {
  work.write("Game/bin/tool.exe", "MZ-tool");
  auto crc = [](const std::string& content) {
    return checksum::crc64nvmeBase64(checksum::crc64nvme(0, content.data(), content.size()));
  };
  // The three executables' contents are told apart by size and checksum: "MZ-exe" has 6 bytes and
  // "MZ-tool" has 7. A registration with the right path but the wrong file's data would be caught.
  struct Case {
    std::string typed, registered, content;
  } cases[] = {
      {"./game.exe", "game.exe", "MZ-exe"},
      {"bin/./tool.exe", "bin/tool.exe", "MZ-tool"},
      {".//bin//tool.exe", "bin/tool.exe", "MZ-tool"},
      {"bin/../game.exe", "game.exe", "MZ-exe"},
#ifdef _WIN32
      {"bin\\tool.exe", "bin/tool.exe", "MZ-tool"},
      {".\\game.exe", "game.exe", "MZ-exe"},
#endif
  };
  for (const auto& c : cases) {
    FakeCloud fresh;
    fresh.start();
    auto e = env();
    e["ORVAK_TEST_TIME_SCALE"] = "0.001";  // a refused registration is tried five times
    e["ORVAK_API_BASE_URL"] = fresh.server.url() + "/api/v3";
    e["ORVAK_CLOUD_BUILDS_URL"] = fresh.server.url() + "/cloud-builds";
    auto args = upload({"--skip-file-registration"});
    args[5] = c.typed;
    auto r = run(args, e);
    ASSERT_EQ(r.exitCode, 0) << c.typed << r.err;
    auto created =
        *util::parseJson(fresh.server.requestsTo("/api/v3/korrin-server/game-builds").at(0).body);
    // The one spelling has to appear in three places: the build's record without the folder name,
    // the registered path with "Game/" before it, and the stored object's key with the build ID
    // before that.
    EXPECT_EQ(created["execPath"], c.registered) << c.typed;
    auto body =
        *util::parseJson(fresh.server.requestsTo("/cloud-builds/register-build-files").at(0).body);
    ASSERT_EQ(body["files"].size(), 1u);
    EXPECT_EQ(body["files"][0]["path"], "Game/" + c.registered) << c.typed;
    EXPECT_EQ(body["files"][0]["size"], static_cast<int64_t>(c.content.size())) << c.typed;
    EXPECT_EQ(body["files"][0]["crc64nvme"], crc(c.content)) << c.typed;
    EXPECT_EQ(fresh.objects().count("build-0123456789/Game/" + c.registered), 1u) << c.typed;
  }
}

// A local directory spelled with dot segments is named after the folder it resolves to, in the
// build's record and in every registered and stored path.
TEST_F(UploadCommandTest, DotSegmentDirectoriesAreNamedAfterTheFolder) {
  // The folder stays empty: it is only a place to start from, so the build still has exactly two
  // files.
  work.mkdir("Game/Data/Deep");
  // Each row resolves to Game by a different route. From Game/Data/Deep, for example, "../.."
  // climbs past Deep and Data. The last part of the typed path is never the folder's name.
  struct Case {
    std::string cwd, localDirectory;
  } cases[] = {
      {"Game/Data", ".."}, {"Game/Data/Deep", "../.."}, {"Game", "Data/.."}, {"Game", "."}};
  for (const auto& c : cases) {
    FakeCloud fresh;
    fresh.start();
    auto e = env();
    e["ORVAK_TEST_TIME_SCALE"] = "0.001";  // a refused registration is tried five times
    e["ORVAK_API_BASE_URL"] = fresh.server.url() + "/api/v3";
    e["ORVAK_CLOUD_BUILDS_URL"] = fresh.server.url() + "/cloud-builds";
    cwd = work.at(c.cwd);
    auto args = upload();
    args[7] = c.localDirectory;
    auto r = run(args, e);
    ASSERT_EQ(r.exitCode, 0) << c.localDirectory << r.err;
    auto created =
        *util::parseJson(fresh.server.requestsTo("/api/v3/korrin-server/game-builds").at(0).body);
    EXPECT_EQ(created["basePath"], "Game") << c.localDirectory;
    auto body =
        *util::parseJson(fresh.server.requestsTo("/cloud-builds/register-build-files").at(0).body);
    ASSERT_EQ(body["files"].size(), 2u);
    EXPECT_EQ(body["files"][0]["path"], "Game/Data/level1.pak") << c.localDirectory;
    EXPECT_EQ(body["files"][1]["path"], "Game/game.exe") << c.localDirectory;
    std::vector<std::string> keys;
    for (const auto& [key, object] : fresh.objects()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"build-0123456789/Game/Data/level1.pak",
                                              "build-0123456789/Game/game.exe"}))
        << c.localDirectory;
    for (const auto& p : fresh.server.requestsTo("/cloud-builds/s3/params")) {
      // The brackets of metadata[basePath] are percent-encoded in the target. The closing
      // ampersand marks the end of the value, so a longer one such as "Game%2FData" would not
      // match.
      EXPECT_THAT(p.target, HasSubstr("metadata%5BbasePath%5D=Game&")) << c.localDirectory;
    }
  }
}

TEST_F(UploadCommandTest, ValidationsInOrder) {
  // These exist so that the last rows fail for the intended reason: bin is present but is a
  // directory, run.sh is a file with the wrong ending, and outside.exe has a good ending but lies
  // outside the build folder.
  work.mkdir("Game/bin");
  work.write("Game/run.sh", "#!/bin/sh");
  work.write("outside.exe", "MZ");
  // Most rows leave several things wrong at once, and the expected message shows which check comes
  // first. A build type of "x" goes unmentioned beside a modification build, and "missing.exe"
  // goes unmentioned while the folder "Gmae" does not exist. Moving a check in the command can
  // therefore change the message of a row that seems unrelated.
  struct Case {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"--game-id", kGame}, "invalid build-type: . Must be one of: major, minor"},
      {{"--build-creation-type", "modification", "--build-type", "x"},
       "modification builds are not supported from the CLI; create modification builds from "
       "Pelmora"},
      {{"--build-creation-type", "sdkfree", "--build-type", "major"},
       "invalid build-creation-type: sdkfree. Must be one of: new, sdkFree"},
      {{"--build-type", "Minor"}, "invalid build-type: Minor. Must be one of: major, minor"},
      {{"--build-type", "major"}, "game-version is required for all build types"},
      {{"--build-type", "major", "--game-version", "1"},
       "sdk-version is required for build-creation-type 'new'"},
      {{"--build-type", "minor", "--game-version", "1", "--build-creation-type", "sdkFree"},
       "major-build-id is required for build-type 'minor'"},
      {{"--build-type", "major", "--game-version", "1", "--sdk-version", "4"},
       "game-id is required"},
      {{"--build-type", "major", "--game-version", "1", "--sdk-version", "4", "--game-id",
        "550e8400e29b41d4a716446655440000"},
       "game-id \"550e8400e29b41d4a716446655440000\" is not a valid UUID — find it on the "
       "Environments page in Pelmora"},
      {{"--build-type", "major", "--game-version", "1", "--sdk-version", "4", "--game-id", kGame},
       "exec-path is required"},
      {{"--build-type", "major", "--game-version", "1", "--sdk-version", "4", "--game-id", kGame,
        "--exec-path", "g.exe"},
       "local-directory is required"},
      {{"--build-type", "major", "--game-version", "1", "--sdk-version", "4", "--game-id", kGame,
        "--exec-path", "missing.exe", "--local-directory", "Gmae"},
       "local-directory \"Gmae\" does not exist"},
      {{"--build-type", "major", "--game-version", "1", "--sdk-version", "4", "--game-id", kGame,
        "--exec-path", "missing.exe", "--local-directory", "Game"},
       "exec-path \"missing.exe\" does not exist inside local-directory \"Game\"\n  Full path "
       "checked: " +
           nativePath("Game/missing.exe") +
           "\n  Make sure exec-path is relative to --local-directory (e.g. game.exe or "
           "bin/game.exe)"},
      {{"--build-type", "major", "--game-version", "1", "--sdk-version", "4", "--game-id", kGame,
        "--exec-path", "bin", "--local-directory", "Game"},
       "exec-path \"bin\" resolves to a directory, not a file (full path: " +
           nativePath("Game/bin") + ")"},
      {{"--build-type", "major", "--game-version", "1", "--sdk-version", "4", "--game-id", kGame,
        "--exec-path", "run.sh", "--local-directory", "Game"},
       "exec-path \"run.sh\" must end with .exe, .cmd, or .bat"},
      {{"--build-type", "major", "--game-version", "1", "--sdk-version", "4", "--game-id", kGame,
        "--exec-path", "../outside.exe", "--local-directory", "Game"},
       "exec-path \"../outside.exe\" leads outside local-directory \"Game\" (full path: "
       "outside.exe)"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"builds", "upload", "--no-interactive"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = run(args, env());
    EXPECT_EQ(r.exitCode, 1) << c.error;
    EXPECT_EQ(r.err, "Error: " + c.error + "\n");
  }
  // Holds for all the rows together: validation ends before the first request, even the
  // authentication check.
  EXPECT_TRUE(cloud.server.requests().empty());
}

TEST_F(UploadCommandTest, ProjectDefaultsFillEmptyFlagsOnly) {
  work.write("orvak.json",
             R"({"game_id":")" + kGame +
                 R"(","exec_path":"game.exe","local_directory":"Game",)"
                 R"("build_type":"major","game_version":"9.9.9","sdk_version":"4.0.21",)"
                 R"("skip_file_registration":true})");
  // Only the version is given as a flag, so the folder, the executable and the game ID have to
  // come from the project file. The file's 9.9.9 must lose to the flag.
  auto r = run({"builds", "upload", "--game-version", "1.0.0", "--dry-run"}, env());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("ℹ️  Game Version: 1.0.0\n"));  // the flag wins
  EXPECT_THAT(r.out, HasSubstr("ℹ️  Game ID: " + kGame + "\n"));

  // A project file that cannot be parsed is passed over without a word. The run succeeds because
  // its flags already supply each value it needs.
  work.write("orvak.json", "{not json");
  auto broken = run(upload({"--dry-run"}), env());
  EXPECT_EQ(broken.exitCode, 0);
  EXPECT_THAT(broken.out + broken.err, Not(HasSubstr("orvak.json")));
}

TEST_F(UploadCommandTest, DryRunListsAtMostTwentyFilesInByteOrder) {
  // Twenty files of one byte plus the two from SetUp make 22 files and 20 + 15 = 35 B. In byte
  // order f00 to f19 come before level1.pak and game.exe, so exactly the first twenty are listed
  // and the other two are only counted.
  for (int i = 0; i < 20; ++i) work.write(fmt::format("Game/Data/f{:02}.bin", i), "x");
  work.write("Game/Thumbs.db", "x");
  // Run without a token and with --poll to show that a dry run needs no sign-in and starts no
  // polling, as there is no build to ask about.
  auto r = run(upload({"--dry-run", "--poll"}), env(false));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.out,
              HasSubstr("ℹ️  Files to be uploaded:\nℹ️  ==================\nℹ️    "
                        "Game/Data/f00.bin (1 B)\n"));
  EXPECT_THAT(r.out,
              HasSubstr("ℹ️    Game/Data/f19.bin (1 B)\nℹ️    ... and 2 more files\n\n"));
  EXPECT_THAT(r.out, HasSubstr("ℹ️    Total files: 22\nℹ️    Total size: 35 B\n"));
  // The files the filter leaves out are named in their own section, not among the files.
  EXPECT_THAT(r.out, HasSubstr("ℹ️    ... and 2 more files\n\n"
                               "ℹ️  Skipped: 2 files\n"
                               "ℹ️    Game/.DS_Store (hidden: the name starts with \".\")\n"
                               "ℹ️    Game/Thumbs.db (system file)\n"
                               "ℹ️    --include-hidden uploads hidden and system files\n\n"
                               "ℹ️  ==================\n"));
  EXPECT_THAT(r.out, Not(HasSubstr("Polling")));
  EXPECT_TRUE(cloud.server.requests().empty());
}

// The dry run lists what the upload's scan gives: a link by its target's size, and whatever the
// upload's scan refuses fails the dry run with the same message.
TEST_F(UploadCommandTest, DryRunPreviewsTheUploadsScan) {
#ifdef _WIN32
  GTEST_SKIP() << "creating symbolic links needs a privilege on Windows";
#else
  // The size shows whether the link was followed: 5000 / 1024 rounds to 4.9 KB, far more than the
  // length of a link. Adding the 15 bytes of the other two files still rounds to 4.9 KB.
  work.write("outside/real.pak", std::string(5000, 'x'));
  ASSERT_EQ(symlink(work.at("outside/real.pak").c_str(), work.at("Game/linked.pak").c_str()), 0);
  auto listed = run(upload({"--dry-run"}), env(false));
  ASSERT_EQ(listed.exitCode, 0) << listed.err;
  EXPECT_THAT(listed.out, HasSubstr("ℹ️    Game/linked.pak (4.9 KB)\n"));
  EXPECT_THAT(listed.out, HasSubstr("ℹ️    Total files: 3\nℹ️    Total size: 4.9 KB\n"));
  EXPECT_THAT(
      listed.out,
      HasSubstr("ℹ️  Links to files outside the build folder (their targets' content is "
                "uploaded): 1\nℹ️    Game/linked.pak -> " +
                work.at("outside/real.pak") + "\n\n"));
  EXPECT_THAT(listed.out, Not(HasSubstr("🔍")));  // the scan's own lines stay out of the preview

  // The two causes fail at different steps. A directory can be opened but not read, so the first
  // message begins with "read"; a link that points to itself cannot even be opened.
  struct Case {
    const char* name;
    std::string target, cause;
  } cases[] = {
      {"a link to a folder", work.at("outside"),
       "read " + work.at("Game/refused") + ": is a directory"},
      {"a link loop", work.at("Game/refused"),
       "open " + work.at("Game/refused") + ": too many levels of symbolic links"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(symlink(c.target.c_str(), work.at("Game/refused").c_str()), 0);
    auto dry = run(upload({"--dry-run"}), env());
    auto real = run(upload(), env());
    // Removed before the results are checked, since the next case creates a link of the same name
    // and symlink fails when the name is taken.
    std::remove(work.at("Game/refused").c_str());
    // Both runs must give this text, and the upload only adds its own prefix. Comparing them this
    // way keeps the preview and the real scan from drifting apart.
    const std::string scanError =
        "failed to scan directory: failed to walk directory: failed to calculate checksum for " +
        work.at("Game/refused") + ": " + c.cause;
    EXPECT_EQ(dry.exitCode, 1) << c.name;
    EXPECT_EQ(dry.err, "Error: " + scanError + "\n") << c.name;
    EXPECT_EQ(real.err, "Error: complete upload failed: " + scanError + "\n") << c.name;
  }
#endif
}

// A relative local directory in orvak.json names a folder beside that file, from wherever in
// the project the upload starts; the executable stays relative to the local directory.
TEST_F(UploadCommandTest, TheProjectFileWorksFromASubfolder) {
  work.mkdir("Game/Data/Deep");
  // Each row leads to the same Game folder, though the project file, its relative path and the
  // starting folder differ. In the third row the file lies inside the build folder and names it
  // ".", so the build's name has to come from the resolved path.
  struct Case {
    std::string projectFile, localDirectory, cwd;
  } cases[] = {
      {"orvak.json", "Game", "Game/Data"},
      {"orvak.json", "./Game", "Game/Data/Deep"},
      {"Game/orvak.json", ".", "Game/Data"},
      {"orvak.json", "Game", "."},
  };
  for (const auto& c : cases) {
    work.write(c.projectFile, R"({"game_id":")" + kGame +
                                  R"(","exec_path":"game.exe","local_directory":")" +
                                  c.localDirectory +
                                  R"(","build_type":"major","game_version":"1.2.3",)"
                                  R"("sdk_version":"4.0.21"})");
    FakeCloud fresh;
    fresh.start();
    auto e = env();
    e["ORVAK_TEST_TIME_SCALE"] = "0.001";  // a refused registration is tried five times
    e["ORVAK_API_BASE_URL"] = fresh.server.url() + "/api/v3";
    e["ORVAK_CLOUD_BUILDS_URL"] = fresh.server.url() + "/cloud-builds";
    cwd = work.at(c.cwd);
    auto r = run({"builds", "upload", "--no-interactive"}, e);
    // A project file left behind would be a second candidate for the next case, which may place
    // its own in another folder.
    std::remove(work.at(c.projectFile).c_str());
    ASSERT_EQ(r.exitCode, 0) << c.projectFile << " " << c.cwd << ": " << r.err;
    auto created =
        *util::parseJson(fresh.server.requestsTo("/api/v3/korrin-server/game-builds").at(0).body);
    EXPECT_EQ(created["basePath"], "Game") << c.cwd;
    EXPECT_EQ(created["execPath"], "game.exe") << c.cwd;
    auto body =
        *util::parseJson(fresh.server.requestsTo("/cloud-builds/register-build-files").at(0).body);
    std::vector<std::string> registered;
    for (const auto& f : body["files"]) registered.push_back(f["path"].get<std::string>());
    // The list is checked loosely because in one row the project file itself lies in the uploaded
    // folder. What matters is that the executable is there and that each path starts with the
    // folder's name.
    EXPECT_THAT(registered, ::testing::Contains("Game/game.exe")) << c.cwd;
    EXPECT_THAT(registered, ::testing::Each(StartsWith("Game/"))) << c.cwd;
  }

  // A flag is still taken relative to the working directory.
  work.write("orvak.json", R"({"local_directory":"Game"})");
  cwd = work.at("Game");
  // The flag and the project file hold the same word, so only the starting point differs. Taken
  // from the project file's folder, "Game" would exist and the dry run would go on; taken from
  // inside Game, it does not.
  auto r = run(upload({"--dry-run"}), env(false));  // --local-directory Game, from inside Game
  EXPECT_EQ(r.err, "Error: local-directory \"Game\" does not exist\n");
}

TEST_F(UploadCommandTest, PollAfterUpload) {
  // One status for each poll: the first keeps the loop going, the second ends it. An interval of 0
  // removes the wait between them.
  cloud.buildStatuses = {"pending", "ready"};
  auto r = run(upload({"--poll", "--interval", "0"}), env());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(
      r.out,
      HasSubstr(
          "✅ Your build is now available on the Orvak platform!\n\n"
          "ℹ️  Polling build build-0123456789 every 0s until it leaves pending state...\n"));
  // Polling stops at the first status that is not pending, so the second poll is the last and
  // nothing follows the closing line.
  EXPECT_THAT(
      r.out,
      EndsWith("🔄 [2] Build build-0123456789 — status: ready (updated: 2024-03-05T14:07:09Z)\n\n"
               "✅ Build build-0123456789 is ready!\n"));
}

}  // namespace
}  // namespace orvak::testing
