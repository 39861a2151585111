// The directory drivers and the concurrent manager: retries, state files, first failure,
// deadlines and progress lines.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/client_options.hpp"
#include "support/environment.hpp"
#include "support/fake_cloud.hpp"
#include "support/gate.hpp"
#include "support/recording_observer.hpp"
#include "support/settings_guard.hpp"
#include "support/temp_dir.hpp"
#include "upload/concurrent_upload_manager.hpp"
#include "upload/file_body.hpp"
#include "upload/file_uploader.hpp"
#include "upload/part_retry.hpp"
#include "upload/upload_state.hpp"
#include "util/json_decode.hpp"
#include "util/time_scale.hpp"

namespace orvak::upload {
namespace {

using testing::FakeCloud;
using ::testing::HasSubstr;
using ::testing::Not;

class DirectoryUploadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedHome_ = testing::getEnv(testing::kHomeVariable).value_or("");
    testing::setEnv(testing::kHomeVariable, dir.at("home"));
    dir.mkdir("home");
    cloud.start();
  }
  void TearDown() override { testing::setEnv(testing::kHomeVariable, savedHome_); }

  std::shared_ptr<FileUploader> uploader(UploadTimeouts t = fast()) {
    auto cfg = cloud.config();
    return std::make_shared<FileUploader>(std::make_shared<platform::Client>(cfg), cfg, t,
                                          observer);
  }
  // The engine with its sizes cut by 1,024: files above 100 KiB go in parts of 5 KiB.
  static UploadLimits smallLimits() {
    return UploadLimits{.singleRequestMax = 102'400, .minPartSize = 5'120};
  }
  static UploadTimeouts fast() {
    UploadTimeouts t;
    t.retryBackoff = std::chrono::milliseconds(10);
    t.partRetryBackoff = std::chrono::milliseconds(1);
    return t;
  }
  std::vector<UploadFile> build(FileUploader& up, const std::vector<std::string>& names) {
    for (const auto& n : names) dir.write("Game/" + n, "content of " + n);
    return *up.scanDirectory(dir.at("Game"));
  }
  std::string stateFile(const std::string& name) {
    return dir.read("home/.orvak-upload-state/" + name + "-" + FakeCloud::kBuildID +
                    ".upload-state.json");
  }
  util::OrderedJson state(const std::string& name) { return *util::parseJson(stateFile(name)); }

  struct Run {
    util::Status status;
    std::string out;
  };
  // The upload's events, one a line.
  Run upload(FileUploader& up, const std::vector<UploadFile>& files) {
    observer.clear();
    auto s = up.uploadDirectory(files, UploadTarget{FakeCloud::kBuildID, "Game"});
    return {s, observer.text()};
  }

  testing::RecordingObserver observer;
  testing::SettingsGuard settings;
  FakeCloud cloud;
  testing::TempDir dir;
  std::string savedHome_;
};

TEST_F(DirectoryUploadTest, OneFileGoesSequentiallyTwoConcurrently) {
  auto up = uploader();
  auto one = build(*up, {"a.bin"});
  auto r1 = upload(*up, one);
  ASSERT_TRUE(r1.status.has_value());
  EXPECT_THAT(r1.out,
              ::testing::StartsWith("transferStarted sequential files=1 bytes=16 workers=1\n"
                                    "fileStarted Game/a.bin 1/1\n"));
  EXPECT_THAT(r1.out, ::testing::EndsWith("fileDone Game/a.bin 1/1 attempt 1\ntransferDone 1\n"));

  auto two = build(*up, {"a.bin", "b.bin"});
  auto r2 = upload(*up, two);
  ASSERT_TRUE(r2.status.has_value());
  EXPECT_THAT(r2.out,
              ::testing::StartsWith("transferStarted concurrent files=2 bytes=32 workers=32\n"));
  EXPECT_THAT(r2.out, HasSubstr("fileStarted Game/b.bin 0/0\n"));
  EXPECT_THAT(r2.out, HasSubstr("fileDone Game/b.bin 0/0 attempt 1\n"));
  EXPECT_THAT(r2.out, ::testing::EndsWith("transferDone 2\n"));
  auto s = state("a.bin");
  EXPECT_EQ(s["status"], "completed");
  EXPECT_EQ(s["retryCount"], 0);
  EXPECT_EQ(cloud.objects().size(), 2u);

  auto empty = upload(*up, {});
  ASSERT_TRUE(empty.status.has_value());
  EXPECT_EQ(empty.out, "transferStarted sequential files=0 bytes=0 workers=1\ntransferDone 0\n");
}

TEST_F(DirectoryUploadTest, AFileThatFailsOnceIsRetried) {
  auto up = uploader();
  auto files = build(*up, {"a.bin", "flaky.bin"});
  cloud.failFile("flaky.bin", 1);
  auto r = upload(*up, files);
  ASSERT_TRUE(r.status.has_value()) << r.status.error().message();
  // The failure, the retry after twice the backoff unit, the success: in this order.
  long failed = observer.indexOf(
      "attemptFailed Game/flaky.bin 1: upload failed with status 500: "
      "<Error><Code>InternalError</Code></Error>");
  long retried = observer.indexOf("fileRetry Game/flaky.bin 2/3 20ms");
  long done = observer.indexOf("fileDone Game/flaky.bin 0/0 attempt 2");
  EXPECT_GE(failed, 0) << r.out;
  EXPECT_GT(retried, failed) << r.out;
  EXPECT_GT(done, retried) << r.out;
  auto s = state("flaky.bin");
  EXPECT_EQ(s["status"], "completed");
  EXPECT_EQ(s["retryCount"], 1);
  EXPECT_EQ(s["lastError"],
            "upload failed with status 500: <Error><Code>InternalError</Code></Error>");

  std::string text = stateFile("flaky.bin");
  std::regex layout(
      R"(\{\n  "filePath": ".*flaky\.bin",\n  "buildId": "build-0123456789",\n  "uploadId": "",\n  "completedParts": null,\n  "failedParts": null,\n  "lastPart": 0,\n  "totalParts": 0,\n  "status": "completed",\n  "retryCount": 1,\n  "lastError": "upload failed with status 500: \\u003cError\\u003e\\u003cCode\\u003eInternalError\\u003c/Code\\u003e\\u003c/Error\\u003e",\n  "startedAt": "[0-9T:.+Z-]+",\n  "lastActivity": "[0-9T:.+Z-]+"\n\})");
  EXPECT_TRUE(std::regex_match(text, layout)) << text;
}

// Lets the store refuse f00.bin once every worker has a file (on a slow machine the workers
// start one after the other, and f00.bin could otherwise fail for good before the last of them
// took one), and opens the store's gate once the pool reports no file waiting any more: with 40
// files on 32 workers that happens only when the first failure dropped the files not started yet.
class OpensTheStoreWhenNothingWaits : public testing::RecordingObserver {
 public:
  OpensTheStoreWhenNothingWaits(testing::Gate& refusals, testing::Gate& store)
      : refusals_(refusals), store_(store) {}
  void poolProgress(const upload::PoolProgress& p) override {
    RecordingObserver::poolProgress(p);
    if (p.running == 32) refusals_.open();
    if (p.waiting == 0) store_.open();
  }

 private:
  testing::Gate& refusals_;
  testing::Gate& store_;
};

TEST_F(DirectoryUploadTest, TheFirstFileThatFailsForGoodStopsNewStarts) {
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) names.push_back(fmt::format("f{:02}.bin", i));
  auto files = build(*uploader(), names);
  cloud.failFile("f00.bin", 100);
  // The store holds every other file until f00.bin has failed for good and the files that had
  // not started were dropped; the progress monitor looks every few milliseconds.
  cloud.holdStorage = true;
  cloud.holdRefusals = true;
  OpensTheStoreWhenNothingWaits watching(cloud.refusalGate, cloud.storageGate);
  UploadTimeouts t = fast();
  t.progressInterval = std::chrono::milliseconds(5);
  auto cfg = cloud.config();
  auto up =
      std::make_shared<FileUploader>(std::make_shared<platform::Client>(cfg), cfg, t, watching);
  Run r{up->uploadDirectory(files, UploadTarget{FakeCloud::kBuildID, "Game"}), watching.text()};
  ASSERT_FALSE(r.status.has_value());
  EXPECT_EQ(
      r.status.error().message(),
      "concurrent upload failed: failed to upload Game/f00.bin after 4 retries: upload failed "
      "after 3 attempts "
      "for Game/f00.bin: upload failed with status 500: <Error><Code>InternalError</Code></Error>");
  EXPECT_THAT(r.out, HasSubstr("fileRetry Game/f00.bin 2/3 20ms\n"));
  EXPECT_THAT(r.out, HasSubstr("fileRetry Game/f00.bin 3/3 30ms\n"));
  EXPECT_THAT(
      r.out,
      HasSubstr("fileFailed Game/f00.bin 0/0: failed to upload Game/f00.bin after 4 retries"));
  EXPECT_THAT(r.out, Not(HasSubstr("transferDone")));
  auto s = state("f00.bin");
  EXPECT_EQ(s["status"], "failed");
  EXPECT_EQ(s["retryCount"], 4);
  // Files that never started have neither a state file nor an object.
  EXPECT_EQ(stateFile("f39.bin"), "");
  EXPECT_EQ(cloud.objects().count("build-0123456789/Game/f39.bin"), 0u);
  EXPECT_EQ(cloud.objects().size(), 31u);  // the other files that had started finished
}

TEST_F(DirectoryUploadTest, StateFilesFromEarlierRuns) {
  auto up = uploader();
  auto files = build(*up, {"a.bin", "b.bin", "c.bin"});
  dir.write("home/.orvak-upload-state/a.bin-build-0123456789.upload-state.json", "{corrupt");
  dir.write(
      "home/.orvak-upload-state/b.bin-build-0123456789.upload-state.json",
      R"({"filePath":)" + util::OrderedJson(dir.at("Game/b.bin")).dump() +
          R"(,"buildId":"build-0123456789","uploadId":"mp-77","completedParts":[1,2],"status":"uploading",)"
          R"("retryCount":2,"startedAt":"2024-03-05T14:07:09Z","lastActivity":"2024-03-05T14:07:09Z"})");
  dir.write(
      "home/.orvak-upload-state/c.bin-build-0123456789.upload-state.json",
      R"({"filePath":)" + util::OrderedJson(dir.at("Game/c.bin")).dump() +
          R"(,"buildId":"build-0123456789","status":"completed","startedAt":"2020-01-02T03:04:05.5Z","lastActivity":"2020-01-02T03:04:05Z"})");
  auto r = upload(*up, files);
  ASSERT_TRUE(r.status.has_value());
  EXPECT_THAT(r.out,
              HasSubstr("progress: Resuming upload for Game/b.bin (Upload ID: mp-77)\n"
                        "warning: Resume not yet implemented for Game/b.bin, starting fresh\n"));
  EXPECT_EQ(state("a.bin")["status"], "completed");  // the corrupt file was replaced
  auto b = state("b.bin");
  EXPECT_EQ(b["uploadId"], "");
  EXPECT_TRUE(b["completedParts"].is_null());
  EXPECT_EQ(b["retryCount"], 2);
  EXPECT_EQ(cloud.objects().size(), 3u);  // a completed file is uploaded again
  auto c = state("c.bin");
  EXPECT_EQ(c["status"], "completed");
  auto started = util::parseRFC3339(c["startedAt"].get<std::string>());
  EXPECT_EQ(started, util::parseRFC3339("2020-01-02T03:04:05.5Z"));
}

TEST_F(DirectoryUploadTest, UnwritableStateDirectoryDoesNotStopTheUpload) {
  dir.write("home", "");  // can't hold a state directory
  std::remove(dir.at("home").c_str());
  dir.write("home", "not a folder");
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  dir.write("cwd/.orvak-upload-state", "not a folder either");
  ASSERT_EQ(chdir(dir.at("cwd").c_str()), 0);
  auto up = uploader();
  auto files = build(*up, {"a.bin", "b.bin"});
  auto r = upload(*up, files);
  ASSERT_EQ(chdir(old), 0);
  ASSERT_TRUE(r.status.has_value()) << r.status.error().message();
  EXPECT_EQ(cloud.objects().size(), 2u);
}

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
  auto failed = upload(*up, files);
  ASSERT_FALSE(failed.status.has_value());
  EXPECT_EQ(failed.status.error().message(),
            "failed to upload Game/a.bin: upload failed with status 500: "
            "<Error><Code>InternalError</Code></Error>");
  EXPECT_THAT(failed.out, HasSubstr("fileFailed Game/a.bin 1/1: upload failed with status 500: "));
  EXPECT_EQ(cloud.server.requestsTo("/storage/").size(), 1u);  // no second attempt

  UploadTimeouts t = fast();
  t.file = std::chrono::milliseconds(200);
  auto slow = uploader(t);
  cloud.holdStorage = true;
  auto timedOut = upload(*slow, files);
  cloud.storageGate.open();
  ASSERT_FALSE(timedOut.status.has_value());
  EXPECT_EQ(timedOut.status.error().message(), "upload timeout for Game/a.bin after 30 minutes");
  EXPECT_THAT(
      timedOut.out,
      HasSubstr("fileFailed Game/a.bin 1/1: upload timeout for Game/a.bin after 30 minutes: "
                "context deadline exceeded\n"));
}

TEST_F(DirectoryUploadTest, ProgressLinesWhileWorkersAreBusy) {
  UploadTimeouts t = fast();
  t.progressInterval = std::chrono::milliseconds(100);
  auto up = uploader(t);
  auto files = build(*up, {"a.bin", "b.bin", "c.bin"});
  cloud.storageDelayMs = 450;
  auto r = upload(*up, files);
  ASSERT_TRUE(r.status.has_value());
  std::regex progress(R"(poolProgress [0-3]/3 running=[1-3] waiting=0\n)");
  EXPECT_TRUE(std::regex_search(r.out, progress)) << r.out;
}

// The waits grow by the unit per attempt (10 ms here); the real unit is two seconds, so the
// console shows "waiting 4s" and "waiting 6s".
TEST_F(DirectoryUploadTest, BackoffWaitsGrowWithTheAttempt) {
  auto up = uploader();
  auto files = build(*up, {"a.bin", "b.bin"});
  cloud.failFile("a.bin", 2);
  auto r = upload(*up, files);
  ASSERT_TRUE(r.status.has_value());
  EXPECT_THAT(r.out, HasSubstr("fileRetry Game/a.bin 2/3 20ms\n"));
  EXPECT_THAT(r.out, HasSubstr("fileRetry Game/a.bin 3/3 30ms\n"));
  EXPECT_THAT(r.out, HasSubstr("fileDone Game/a.bin 0/0 attempt 3\n"));
  EXPECT_EQ(state("a.bin")["retryCount"], 2);

  auto cfg = cloud.config();
  ConcurrentUploadManager real(
      std::make_shared<FileUploader>(std::make_shared<platform::Client>(cfg), cfg));
  EXPECT_EQ(real.config().retryBackoff, util::scaledWait(std::chrono::seconds(2)));
  EXPECT_EQ(real.config().maxRetries, 3);
  EXPECT_EQ(real.config().maxConcurrentUploads, 32);
}

// A multipart file whose attempt failed continues the same upload on the next attempt: only the
// missing parts are asked for and sent, unless the service no longer knows the upload.
TEST_F(DirectoryUploadTest, AMultipartFileContinuesItsUploadOnTheNextAttempt) {
  auto up = uploader();
  dir.write("Game/a.bin", "small");
  std::string big = dir.write("Game/big.bin", "");
  std::filesystem::resize_file(big, 102'401);  // 21 parts of the small limits
  {
    std::fstream f(big, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(60'000);
    f << "middle";
  }
  auto files = *up->scanDirectory(dir.at("Game"));
  ASSERT_EQ(files.at(1).relativePath, "Game/big.bin");

  struct Case {
    const char* name;
    std::function<void(FakeCloud&)> fault;
    const char* reports;      // to the observer
    const char* finalUpload;  // the upload that completed
    int part7URLs;            // part URL requests of part 7 of upload-1
    int part8URLs;            // of part 8, done in the first attempt (-1: not checked)
  };
  const Case cases[] = {
      {"part 7 fails every try",
       [](FakeCloud& c) {
         c.storageStatus = 503;
         c.failPart(7, kPartTries);
       },
       "resume Game/big.bin at part 7/21 (upload-1)\n", "upload-1", kPartTries + 1, 1},
      {"part 7 refused once",
       [](FakeCloud& c) {
         c.storageStatus = 403;
         c.failPart(7, 1);
       },
       "resume Game/big.bin at part 7/21 (upload-1)\n", "upload-1", 2, 1},
      {"the completion fails", [](FakeCloud& c) { c.failCompletions = 1; },
       "resume Game/big.bin at part 21/21 (upload-1)\n", "upload-1", 1, 1},
      {"the upload is forgotten after a part fails",
       [](FakeCloud& c) {
         c.storageStatus = 403;
         c.failPart(7, 1);
         c.forgetUploadOnPartFailure = true;
       },
       // Where it resumes depends on which parts were in flight when the upload was forgotten
       // (part 6 may have asked for its URL just after); that it resumed once is checked below.
       "warning: The upload service no longer knows upload ID upload-1 of Game/big.bin; starting a "
       "new multipart upload\n",
       "upload-2", 2, -1},
      {"the completion answers 404 twice",
       [](FakeCloud& c) {
         c.failCompletions = 2;
         c.completionStatus = 404;
       },
       "resume Game/big.bin at part 21/21 (upload-1)\n"
       "warning: The upload service no longer knows upload ID upload-1 of Game/big.bin; starting a "
       "new multipart upload\n",
       "upload-2", 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeCloud fresh;
    fresh.start();
    c.fault(fresh);
    auto cfg = fresh.config();
    // One try per platform call: each failure the server answers reaches the file's retries.
    auto freshUp = std::make_shared<FileUploader>(
        std::make_shared<platform::Client>(cfg, testing::singleTry()), cfg, fast(), observer,
        smallLimits());
    auto r = upload(*freshUp, files);
    ASSERT_TRUE(r.status.has_value()) << r.status.error().message();
    EXPECT_THAT(r.out, HasSubstr("fileRetry Game/big.bin 2/3 20ms\n"));
    // Each report, in this order, among the other events.
    long previous = -1;
    std::istringstream reports(c.reports);
    for (std::string report; std::getline(reports, report);) {
      long at = observer.indexOf(report);
      EXPECT_GT(at, previous) << report << "\n" << observer.text();
      previous = at;
    }
    EXPECT_EQ(observer.count("resume"), 1u);
    EXPECT_EQ(observer.count("retry"), c.part7URLs == kPartTries + 1 ? size_t{kPartTries - 1} : 0u);
    EXPECT_THAT(r.out, HasSubstr("fileDone Game/big.bin 0/0 attempt 2\n"));

    auto urls = [&](const std::string& upload, int part) {
      return fresh.server.requestsTo(fmt::format("/cloud-builds/s3/multipart/{}/{}", upload, part))
          .size();
    };
    EXPECT_EQ(urls("upload-1", 7), static_cast<size_t>(c.part7URLs));
    if (c.part8URLs >= 0) {
      EXPECT_EQ(urls("upload-1", 8), static_cast<size_t>(c.part8URLs));  // done: not asked again
    }
    bool fellBack = std::string(c.finalUpload) == "upload-2";
    EXPECT_EQ(urls("upload-2", 8), fellBack ? 1u : 0u);
    EXPECT_EQ(fresh.server.requestsTo("/cloud-builds/s3/multipart").size() -
                  fresh.server.requestsTo("/cloud-builds/s3/multipart/").size(),
              fellBack ? 2u : 1u);  // the creations
    EXPECT_EQ(fresh.server.requestsTo(fmt::format("/part/{}/", c.finalUpload)).size(),
              fellBack ? 21u : static_cast<size_t>(20 + c.part7URLs));
    EXPECT_EQ(fresh.objects().at("build-0123456789/Game/big.bin").crc,
              *decodeCRC64NVME(files[1].crc64nvme));

    auto s = state("big.bin");
    EXPECT_EQ(s["status"], "completed");
    EXPECT_EQ(s["uploadId"], c.finalUpload);
    EXPECT_EQ(s["totalParts"], 21);
    EXPECT_EQ(s["lastPart"], 21);
    EXPECT_EQ(s["completedParts"].size(), 21u);
    EXPECT_EQ(s["retryCount"], 1);
  }
}

// A multipart file that fails for good leaves in its state file the upload and the parts done.
TEST_F(DirectoryUploadTest, AMultipartFileThatFailsForGoodRecordsItsParts) {
  auto cfg = cloud.config();
  auto up = std::make_shared<FileUploader>(std::make_shared<platform::Client>(cfg), cfg, fast(),
                                           observer, smallLimits());
  dir.write("Game/a.bin", "small");
  std::string big = dir.write("Game/big.bin", "");
  std::filesystem::resize_file(big, 102'401);
  auto files = *up->scanDirectory(dir.at("Game"));
  cloud.storageStatus = 403;
  cloud.failPart(20, 100);
  auto r = upload(*up, files);
  ASSERT_FALSE(r.status.has_value());
  EXPECT_THAT(r.status.error().message(),
              HasSubstr("failed to upload part 20: part upload failed with status 403"));
  EXPECT_TRUE(observer.has("resume Game/big.bin at part 20/21 (upload-1)")) << observer.text();
  EXPECT_EQ(observer.count("resume"), 2u);  // the second and the third attempt
  EXPECT_EQ(observer.count("retry"), 0u);   // a 403 is not tried again within an attempt
  EXPECT_EQ(cloud.server.requestsTo("/part/upload-1/20").size(), 3u);  // once per attempt
  EXPECT_EQ(cloud.server.requestsTo("/part/upload-1/").size(), 23u);
  auto s = state("big.bin");
  EXPECT_EQ(s["status"], "failed");
  EXPECT_EQ(s["uploadId"], "upload-1");
  std::vector<int64_t> done;
  for (int64_t n = 1; n <= 21; ++n) {
    if (n != 20) done.push_back(n);
  }
  EXPECT_EQ(s["completedParts"].get<std::vector<int64_t>>(), done);
  EXPECT_EQ(s["lastPart"], 21);
  EXPECT_EQ(s["totalParts"], 21);
}

TEST_F(DirectoryUploadTest, AnInterruptedRunStartsNoNewFileAndLeavesEveryStateOnDisk) {
  auto up = uploader();
  std::vector<std::string> names;
  for (int i = 0; i < 100; ++i) names.push_back(fmt::format("f{:02}.bin", i));  // 32 run at a time
  auto files = build(*up, names);
  cloud.storageDelayMs = 100;
  util::Interruption interruption;
  up->setInterruption(&interruption);
  std::thread interrupter([&] {
    while (cloud.objects().size() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    interruption.stopping = true;
  });
  auto r = upload(*up, files);
  interrupter.join();

  ASSERT_FALSE(r.status.has_value());
  EXPECT_TRUE(r.status.error().is(util::ErrInterrupted)) << r.status.error().message();
  const auto* stopped = r.status.error().find<UploadInterrupted>();
  ASSERT_NE(stopped, nullptr);
  EXPECT_EQ(stopped->filesTotal, 100);
  EXPECT_EQ(r.status.error().message(),
            fmt::format("upload interrupted: {} of 100 files done", stopped->filesDone));
  EXPECT_THAT(r.out, Not(HasSubstr("🎉")));
  // Each file reported done is stored and its state says so; the files never started have no state.
  const auto stored = cloud.objects();
  int completed = 0, withState = 0;
  for (const auto& name : names) {
    if (!std::filesystem::exists(dir.at("home/.orvak-upload-state/" + name + "-" +
                                        FakeCloud::kBuildID + ".upload-state.json"))) {
      continue;
    }
    ++withState;
    if (state(name)["status"] == "completed") {
      ++completed;
      EXPECT_EQ(stored.count(std::string(FakeCloud::kBuildID) + "/Game/" + name), 1u) << name;
    }
  }
  EXPECT_EQ(completed, stopped->filesDone);
  EXPECT_EQ(static_cast<size_t>(completed), stored.size());
  EXPECT_LT(withState, 100);
}

TEST(StateFileName, NeverHoldsASeparatorOrAControlCharacter) {
  struct Case {
    std::string localPath, buildId, want;
  } cases[] = {
      {"Game/a.bin", "build-0123456789", "a.bin-build-0123456789.upload-state.json"},
      {"Game/a\nb.bin", "build\x1b[2J-01\r\x7f",
       "a%0Ab.bin-build%1B[2J-01%0D%7F.upload-state.json"},
      {"Game/a.bin", "x/../y\\z", "a.bin-x_.._y_z.upload-state.json"},
      {"Game/a.bin", std::string("b\0c", 3), "a.bin-b_c.upload-state.json"},
  };
  for (const auto& c : cases) EXPECT_EQ(stateFileName(c.localPath, c.buildId), c.want) << c.want;
}

}  // namespace
}  // namespace orvak::upload
