// The directory drivers and the concurrent manager: retries, state files, first failure,
// deadlines and progress lines.
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "api/concurrent_upload_manager.hpp"
#include "api/file_uploader.hpp"
#include "api/upload_state.hpp"
#include "support/environment.hpp"
#include "support/fake_cloud.hpp"
#include "support/settings_guard.hpp"
#include "support/temp_dir.hpp"
#include "util/json_decode.hpp"

namespace orvak::api {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::FakeCloud;

class DirectoryUploadTest : public ::testing::Test {
 protected:
  // State files live under the home directory, so home is pointed into the temp dir before any
  // test builds an uploader. The old value is saved first because TearDown needs it. The cloud is
  // started here because uploader() reads its config later.
  void SetUp() override {
    savedHome_ = testing::getEnv(testing::kHomeVariable).value_or("");
    testing::setEnv(testing::kHomeVariable, dir.at("home"));
    dir.mkdir("home");
    cloud.start();
  }
  void TearDown() override { testing::setEnv(testing::kHomeVariable, savedHome_); }

  // The client and the uploader are built from the same config, taken from the running fake cloud
  // at the time of the call. A test that needs other limits passes its own t, usually fast() with
  // one field changed.
  std::shared_ptr<FileUploader> uploader(UploadTimeouts t = fast()) {
    auto cfg = cloud.config();
    return std::make_shared<FileUploader>(std::make_shared<Client>(cfg), cfg, t);
  }
  static UploadTimeouts fast() {
    UploadTimeouts t;
    // The wait before an attempt is this unit times the attempt number: 20ms before attempt 2 and
    // 30ms before attempt 3. The other limits keep their defaults.
    t.retryBackoff = std::chrono::milliseconds(10);
    return t;
  }
  // Writes each name under Game and returns what a scan of the whole folder finds, so files from
  // an earlier call in the same test are in the result too. The scan's own output is captured and
  // dropped, which keeps it out of the text that upload() returns.
  std::vector<UploadFile> build(FileUploader& up, const std::vector<std::string>& names) {
    for (const auto& n : names) dir.write("Game/" + n, "content of " + n);
    ::testing::internal::CaptureStdout();
    auto files = up.scanDirectory(dir.at("Game"));
    ::testing::internal::GetCapturedStdout();
    return *files;
  }
  // Returns the raw text, for tests that check the layout. The name is built from the last path
  // element and the build ID, without the folder. A missing file reads as an empty string, which
  // the tests use as proof that an upload never started.
  std::string stateFile(const std::string& name) {
    return dir.read("home/.orvak-upload-state/" + name + "-" + FakeCloud::kBuildID + ".upload-state.json");
  }
  // The parse result is dereferenced unchecked, so call this only when the state file exists and
  // holds valid JSON.
  util::OrderedJson state(const std::string& name) { return *util::parseJson(stateFile(name)); }

  struct Run {
    util::Status status;
    std::string out;
  };
  // Runs one upload and pairs its status with what it printed. Only one stdout capture can be
  // active at a time in GoogleTest, so a caller must not have one open.
  Run upload(FileUploader& up, const std::vector<UploadFile>& files) {
    ::testing::internal::CaptureStdout();
    auto s = up.UploadDirectory(files, FakeCloud::kBuildID);
    return {s, ::testing::internal::GetCapturedStdout()};
  }

  // Declared first, so it is built before the cloud and the temp dir and destroyed after them.
  testing::SettingsGuard settings;
  FakeCloud cloud;
  testing::TempDir dir;
  std::string savedHome_;
};

// The number of files picks the driver: none or one goes through the sequential one, two or more
// through the concurrent one. The opening line of the output shows which was chosen.
TEST_F(DirectoryUploadTest, OneFileGoesSequentiallyTwoConcurrently) {
  auto up = uploader();
  auto one = build(*up, {"a.bin"});
  auto r1 = upload(*up, one);
  ASSERT_TRUE(r1.status.has_value());
  // The content is "content of a.bin", 16 bytes, which rounds to 0.00 MB.
  EXPECT_THAT(r1.out, ::testing::StartsWith("🔄 Starting sequential uploads for 1 files...\n\n📤 Processing file 1/1: "
                                           "Game/a.bin (0.00 MB)\n"));
  EXPECT_THAT(r1.out, ::testing::EndsWith("✅ Successfully uploaded file 1/1: Game/a.bin\n📊 Progress: 1/1 files "
                                         "completed (100.0%)\n\n🎉 All 1 files uploaded successfully!\n"));

  auto two = build(*up, {"a.bin", "b.bin"});
  auto r2 = upload(*up, two);
  ASSERT_TRUE(r2.status.has_value());
  EXPECT_THAT(r2.out, ::testing::StartsWith("🚀 Multiple files detected (2), using concurrent uploads...\n"
                                           "🚀 Starting concurrent uploads for 2 files with 32 workers...\n"));
  // Two workers print in no fixed order, so only the start, the end and the presence of this line
  // are checked.
  EXPECT_THAT(r2.out, HasSubstr("✅ Successfully uploaded Game/b.bin\n"));
  EXPECT_THAT(r2.out, ::testing::EndsWith("🎉 All 2 files uploaded successfully!\n"));
  auto s = state("a.bin");
  EXPECT_EQ(s["status"], "completed");
  EXPECT_EQ(s["retryCount"], 0);
  // a.bin was uploaded in both runs but under the same key, so the second upload replaces the
  // first and two objects remain.
  EXPECT_EQ(cloud.objects().size(), 2u);

  // An empty list is a success, not an error, and still prints the opening and closing lines.
  auto empty = upload(*up, {});
  ASSERT_TRUE(empty.status.has_value());
  EXPECT_EQ(empty.out, "🔄 Starting sequential uploads for 0 files...\n\n🎉 All 0 files uploaded successfully!\n");
}

// The second file is there to select the concurrent manager, as the sequential driver makes one
// attempt only. flaky.bin fails once, waits 2 x 10ms, then succeeds, which leaves a retryCount of
// 1.
TEST_F(DirectoryUploadTest, AFileThatFailsOnceIsRetried) {
  auto up = uploader();
  auto files = build(*up, {"a.bin", "flaky.bin"});
  cloud.failFile("flaky.bin", 1);
  auto r = upload(*up, files);
  ASSERT_TRUE(r.status.has_value()) << r.status.error().message();
  EXPECT_THAT(r.out, HasSubstr("❌ Upload attempt 1 failed for Game/flaky.bin: upload failed with status 500: "
                               "<Error><Code>InternalError</Code></Error>\n"));
  EXPECT_THAT(r.out, HasSubstr("🔄 Retry attempt 2/3 for Game/flaky.bin (waiting 20ms)...\n"));
  EXPECT_THAT(r.out, HasSubstr("✅ Upload succeeded on retry attempt 2 for Game/flaky.bin\n"));
  auto s = state("flaky.bin");
  EXPECT_EQ(s["status"], "completed");
  EXPECT_EQ(s["retryCount"], 1);
  // The error of the failed attempt stays in the state after the file has completed.
  EXPECT_EQ(s["lastError"], "upload failed with status 500: <Error><Code>InternalError</Code></Error>");

  std::string text = stateFile("flaky.bin");
  std::regex layout(
      R"(\{\n  "filePath": ".*flaky\.bin",\n  "buildId": "build-0123456789",\n  "uploadId": "",\n  "completedParts": null,\n  "failedParts": null,\n  "lastPart": 0,\n  "totalParts": 0,\n  "status": "completed",\n  "retryCount": 1,\n  "lastError": "upload failed with status 500: \\u003cError\\u003e\\u003cCode\\u003eInternalError\\u003c/Code\\u003e\\u003c/Error\\u003e",\n  "startedAt": "[0-9T:.+Z-]+",\n  "lastActivity": "[0-9T:.+Z-]+"\n\})");
  EXPECT_TRUE(std::regex_match(text, layout)) << text;
}

TEST_F(DirectoryUploadTest, TheFirstFileThatFailsForGoodStopsNewStarts) {
  auto up = uploader();
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) names.push_back(fmt::format("f{:02}.bin", i));
  auto files = build(*up, names);
  // Far more failures than the three attempts a file gets, so f00.bin can't recover.
  cloud.failFile("f00.bin", 100);
#ifdef _WIN32
  cloud.storageDelayMs = 1500;  // f00.bin fails for good well before any other file is done, under Wine too
#else
  // The two waits of f00.bin add up to 20 + 30 = 50ms. The delay must stay well above that, or a
  // worker would become free and start another file before the failure is known.
  cloud.storageDelayMs = 400;
#endif
  auto r = upload(*up, files);
  ASSERT_FALSE(r.status.has_value());
  // Each layer puts its own text in front of the cause: the manager, then the file with its retry
  // count, then the attempts, then the storage answer.
  EXPECT_EQ(r.status.error().message(),
            "concurrent upload failed: failed to upload Game/f00.bin after 4 retries: upload failed after 3 attempts "
            "for Game/f00.bin: upload failed with status 500: <Error><Code>InternalError</Code></Error>");
  EXPECT_THAT(r.out, HasSubstr("(waiting 20ms)"));
  EXPECT_THAT(r.out, HasSubstr("(waiting 30ms)"));
  EXPECT_THAT(r.out, Not(HasSubstr("🎉")));
  auto s = state("f00.bin");
  EXPECT_EQ(s["status"], "failed");
  // This is the 4 of "after 4 retries" in the message, not the number of attempts, which is 3.
  EXPECT_EQ(s["retryCount"], 4);
  // Files that never started have neither a state file nor an object.
  EXPECT_EQ(stateFile("f39.bin"), "");
  EXPECT_EQ(cloud.objects().count("build-0123456789/Game/f39.bin"), 0u);
  // The 32 workers take f00.bin to f31.bin at once. Without f00.bin that leaves 31 stored files,
  // and f32.bin to f39.bin never start.
  EXPECT_EQ(cloud.objects().size(), 31u);  // the other files that had started finished
}

// Three kinds of leftover state meet a new run: unreadable, half done and completed. None of them
// may stop or skip an upload.
TEST_F(DirectoryUploadTest, StateFilesFromEarlierRuns) {
  auto up = uploader();
  auto files = build(*up, {"a.bin", "b.bin", "c.bin"});
  dir.write("home/.orvak-upload-state/a.bin-build-0123456789.upload-state.json", "{corrupt");
  // The path goes through a JSON dump so that backslashes and quotes in it are escaped and the
  // file stays valid.
  dir.write("home/.orvak-upload-state/b.bin-build-0123456789.upload-state.json",
            R"({"filePath":)" + util::OrderedJson(dir.at("Game/b.bin")).dump() + R"(,"buildId":"build-0123456789","uploadId":"mp-77","completedParts":[1,2],"status":"uploading",)"
            R"("retryCount":2,"startedAt":"2024-03-05T14:07:09Z","lastActivity":"2024-03-05T14:07:09Z"})");
  dir.write("home/.orvak-upload-state/c.bin-build-0123456789.upload-state.json",
            R"({"filePath":)" + util::OrderedJson(dir.at("Game/c.bin")).dump() +
                R"(,"buildId":"build-0123456789","status":"completed","startedAt":"2020-01-02T03:04:05.5Z","lastActivity":"2020-01-02T03:04:05Z"})");
  auto r = upload(*up, files);
  ASSERT_TRUE(r.status.has_value());
  EXPECT_THAT(r.out, HasSubstr("🔄 Resuming upload for Game/b.bin (Upload ID: mp-77)\n"
                               "⚠️  Resume not yet implemented for Game/b.bin, starting fresh\n"));
  EXPECT_EQ(state("a.bin")["status"], "completed");  // the corrupt file was replaced
  // Starting fresh clears the upload ID and the finished parts, but the retry count of 2 is
  // carried over from the earlier run.
  auto b = state("b.bin");
  EXPECT_EQ(b["uploadId"], "");
  EXPECT_TRUE(b["completedParts"].is_null());
  EXPECT_EQ(b["retryCount"], 2);
  EXPECT_EQ(cloud.objects().size(), 3u);  // a completed file is uploaded again
  auto c = state("c.bin");
  EXPECT_EQ(c["status"], "completed");
  // The start time of the earlier run survives the new upload. Both sides are parsed, so the test
  // depends on the moment and not on how the fraction or zone is written.
  auto started = util::parseRFC3339(c["startedAt"].get<std::string>());
  EXPECT_EQ(started, util::parseRFC3339("2020-01-02T03:04:05.5Z"));
}

TEST_F(DirectoryUploadTest, UnwritableStateDirectoryDoesNotStopTheUpload) {
  dir.write("home", "");  // can't hold a state directory
  // remove() takes away a directory only when it is empty, so this has to happen before anything
  // is stored under home. The plain file written next makes it impossible to create a folder below
  // it.
  std::remove(dir.at("home").c_str());
  dir.write("home", "not a folder");
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  // A plain file with the state directory's name blocks the working directory as a place for state
  // too.
  dir.write("cwd/.orvak-upload-state", "not a folder either");
  ASSERT_EQ(chdir(dir.at("cwd").c_str()), 0);
  auto up = uploader();
  auto files = build(*up, {"a.bin", "b.bin"});
  auto r = upload(*up, files);
  // The working directory belongs to the whole process. It is restored before the checks on the
  // upload, because a failed ASSERT returns at once and would leave later tests in the temp dir.
  ASSERT_EQ(chdir(old), 0);
  ASSERT_TRUE(r.status.has_value()) << r.status.error().message();
  EXPECT_EQ(cloud.objects().size(), 2u);
}

// All 16 files map to the one name same.bin-build-0123456789.upload-state.json, and with 32
// workers they can write it at the same time. The test doesn't fix whose state wins, only that the
// result still decodes.
TEST_F(DirectoryUploadTest, FilesOfTheSameNameShareOneValidStateFile) {
  auto up = uploader();
  std::vector<std::string> names;
  for (int i = 0; i < 16; ++i) names.push_back(fmt::format("d{:02}/same.bin", i));
  auto files = build(*up, names);
  auto r = upload(*up, files);
  ASSERT_TRUE(r.status.has_value());
  EXPECT_TRUE(decodeUploadState(stateFile("same.bin")).has_value());
}

TEST_F(DirectoryUploadTest, SequentialFailureAndDeadline) {
  auto up = uploader();
  auto files = build(*up, {"a.bin"});
  cloud.failFile("a.bin", 1);
  // With a single file the sequential driver runs, so one storage failure is final although the
  // same failure would be retried in a larger upload.
  auto failed = upload(*up, files);
  ASSERT_FALSE(failed.status.has_value());
  EXPECT_EQ(failed.status.error().message(),
            "failed to upload Game/a.bin: upload failed with status 500: <Error><Code>InternalError</Code></Error>");
  EXPECT_THAT(failed.out, HasSubstr("❌ Failed to upload file 1/1: Game/a.bin - upload failed with status 500: "));
  EXPECT_EQ(cloud.server.requestsTo("/storage/").size(), 1u);  // no second attempt

  UploadTimeouts t = fast();
  t.file = std::chrono::milliseconds(200);
  auto slow = uploader(t);
  cloud.storageDelayMs = 1000;
  auto timedOut = upload(*slow, files);
  ASSERT_FALSE(timedOut.status.has_value());
  // The text names 30 minutes whatever limit is set; here the deadline is 200ms against a storage
  // delay of 1000ms.
  EXPECT_EQ(timedOut.status.error().message(), "upload timeout for Game/a.bin after 30 minutes");
  EXPECT_THAT(timedOut.out, HasSubstr("⏰ Upload timeout for file 1/1: Game/a.bin after 30 minutes\n"));
  // About 800ms of the storage delay are left after the timeout, so 1200ms covers it. The worker
  // would otherwise outlive the cloud and the temp dir it uses.
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));  // let the left-behind worker finish

  ::testing::internal::CaptureStdout();
  // "short" has 5 characters and the minimum is 10, so the call is refused even though the file
  // list is valid.
  EXPECT_EQ(up->UploadDirectory(files, "short").error().message(),
            "invalid build ID for directory upload: build ID too short: 'short' (expected at least 10 characters)");
  ::testing::internal::GetCapturedStdout();
}

TEST_F(DirectoryUploadTest, ProgressLinesWhileWorkersAreBusy) {
  UploadTimeouts t = fast();
  t.progressInterval = std::chrono::milliseconds(100);
  auto up = uploader(t);
  auto files = build(*up, {"a.bin", "b.bin", "c.bin"});
  // Long enough for several 100ms progress ticks while the uploads are held up. Three files fit in
  // the 32 workers, hence "0 waiting"; the other numbers depend on timing and are matched as
  // ranges.
  cloud.storageDelayMs = 450;
  auto r = upload(*up, files);
  ASSERT_TRUE(r.status.has_value());
  std::regex progress(R"(📊 Progress: [0-9]+\.[0-9]% \([0-3]/3 files\) - [1-3] workers active, 0 waiting\n⚡ Active uploads: [1-3] concurrent files being processed\n)");
  EXPECT_TRUE(std::regex_search(r.out, progress)) << r.out;
}

TEST_F(DirectoryUploadTest, RealBackoffWaits) {
  auto up = uploader(UploadTimeouts{});  // the real 2-second unit
  auto files = build(*up, {"a.bin", "b.bin"});
  // Two failures use up all but the last of the three attempts. The waits are 2 x 2s and 3 x 2s,
  // which gives the 10 seconds checked below.
  cloud.failFile("a.bin", 2);
  auto start = std::chrono::steady_clock::now();
  auto r = upload(*up, files);
  ASSERT_TRUE(r.status.has_value());
  EXPECT_THAT(r.out, HasSubstr("🔄 Retry attempt 2/3 for Game/a.bin (waiting 4s)...\n"));
  EXPECT_THAT(r.out, HasSubstr("🔄 Retry attempt 3/3 for Game/a.bin (waiting 6s)...\n"));
  EXPECT_THAT(r.out, HasSubstr("✅ Upload succeeded on retry attempt 3 for Game/a.bin\n"));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(state("a.bin")["retryCount"], 2);
}

TEST_F(DirectoryUploadTest, AnInterruptedRunStartsNoNewFileAndLeavesEveryStateOnDisk) {
  auto up = uploader();
  std::vector<std::string> names;
  for (int i = 0; i < 100; ++i) names.push_back(fmt::format("f{:02}.bin", i));  // 32 run at a time
  auto files = build(*up, names);
  cloud.storageDelayMs = 100;
  // The uploader gets a pointer to this, so it must stay alive until the upload has returned.
  util::Interruption interruption;
  up->SetInterruption(&interruption);
  // Waits for three stored files, so that some are done while many of the 100 have not started.
  // The flag is then set from outside the upload, which is blocking the test's own thread.
  std::thread interrupter([&] {
    while (cloud.objects().size() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    interruption.stopping = true;
  });
  auto r = upload(*up, files);
  // Joined before the first ASSERT, since returning from the test with a joinable thread would end
  // the process.
  interrupter.join();

  ASSERT_FALSE(r.status.has_value());
  EXPECT_TRUE(r.status.error().is(util::ErrInterrupted)) << r.status.error().message();
  const auto* stopped = r.status.error().find<UploadInterrupted>();
  ASSERT_NE(stopped, nullptr);
  EXPECT_EQ(stopped->filesTotal, 100);
  EXPECT_EQ(r.status.error().message(), fmt::format("upload interrupted: {} of 100 files done", stopped->filesDone));
  EXPECT_THAT(r.out, Not(HasSubstr("🎉")));
  // Each file reported done is stored and its state says so; the files never started have no state.
  const auto stored = cloud.objects();
  int completed = 0, withState = 0;
  for (const auto& name : names) {
    // Checked first because state() can't be called for a file that never started.
    if (!std::filesystem::exists(dir.at("home/.orvak-upload-state/" + name + "-" + FakeCloud::kBuildID +
                                        ".upload-state.json"))) {
      continue;
    }
    ++withState;
    if (state(name)["status"] == "completed") {
      ++completed;
      EXPECT_EQ(stored.count(std::string(FakeCloud::kBuildID) + "/Game/" + name), 1u) << name;
    }
  }
  EXPECT_EQ(completed, stopped->filesDone);
  // Together with the check above this rules out a stored file whose state is not completed, and
  // one missing from filesDone.
  EXPECT_EQ(static_cast<size_t>(completed), stored.size());
  EXPECT_LT(withState, 100);
}

// Control characters become %XX, as in newline to %0A, while slashes, backslashes and NUL become
// an underscore. Only the last element of the local path is used, but the whole build ID is kept,
// so "x/../y\z" turns into "x_.._y_z" and can't lead out of the state directory.
TEST(StateFileName, NeverHoldsASeparatorOrAControlCharacter) {
  struct Case {
    std::string localPath, buildId, want;
  } cases[] = {
      {"Game/a.bin", "build-0123456789", "a.bin-build-0123456789.upload-state.json"},
      {"Game/a\nb.bin", "build\x1b[2J-01\r\x7f", "a%0Ab.bin-build%1B[2J-01%0D%7F.upload-state.json"},
      {"Game/a.bin", "x/../y\\z", "a.bin-x_.._y_z.upload-state.json"},
      {"Game/a.bin", std::string("b\0c", 3), "a.bin-b_c.upload-state.json"},
  };
  for (const auto& c : cases) EXPECT_EQ(stateFileName(c.localPath, c.buildId), c.want) << c.want;
}

}  // namespace
}  // namespace orvak::api
