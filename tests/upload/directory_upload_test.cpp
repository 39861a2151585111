// The driver, sequential and on the pool: retries, the build's journal, first failure,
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

#include "logger/logger.hpp"
#include "support/client_options.hpp"
#include "support/environment.hpp"
#include "support/fake_cloud.hpp"
#include "support/gate.hpp"
#include "support/recording_observer.hpp"
#include "support/settings_guard.hpp"
#include "support/temp_dir.hpp"
#include "upload/file_body.hpp"
#include "upload/file_uploader.hpp"
#include "upload/part_retry.hpp"
#include "upload/scanner.hpp"
#include "upload/upload_driver.hpp"
#include "upload/upload_journal.hpp"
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
    return std::make_shared<FileUploader>(
        std::make_shared<platform::Client>(cfg, logger::consoleLogger(false)), cfg, t, observer);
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
    return *scanFiles(dir.at("Game"), up.observer());
  }
  // What the last upload's journal says.
  JournalReplay journal() const { return replayJournal(dir.at("journal")); }
  size_t journalLinesWith(const std::string& text) const {
    std::istringstream lines(dir.read("journal"));
    size_t n = 0;
    for (std::string line; std::getline(lines, line);) n += line.find(text) != std::string::npos;
    return n;
  }

  struct Run {
    util::Status status;
    std::string out;
  };
  // The upload's events, one a line.
  // Each upload records into a journal of its own; `earlier` is what it continues from.
  Run upload(FileUploader& up, const std::vector<UploadFile>& files,
             const JournalReplay* earlier = nullptr) {
    observer.clear();
    std::filesystem::remove(dir.at("journal"));
    UploadJournal record(dir.at("journal"));
    auto s =
        UploadDriver(up, {&record, earlier}).run(files, UploadTarget{FakeCloud::kBuildID, "Game"});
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
  EXPECT_THAT(r2.out, HasSubstr("fileStarted Game/b.bin concurrent\n"));
  EXPECT_THAT(r2.out, HasSubstr("fileDone Game/b.bin concurrent attempt 1\n"));
  EXPECT_THAT(r2.out, ::testing::EndsWith("transferDone 2\n"));
  EXPECT_EQ(journal().stored, (std::unordered_set<std::string>{"Game/a.bin", "Game/b.bin"}));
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
  long done = observer.indexOf("fileDone Game/flaky.bin concurrent attempt 2");
  EXPECT_GE(failed, 0) << r.out;
  EXPECT_GT(retried, failed) << r.out;
  EXPECT_GT(done, retried) << r.out;
  // A file is recorded once, when it is stored; a failed attempt records nothing.
  EXPECT_EQ(journalLinesWith("Game/flaky.bin"), 1u);
  EXPECT_NE(dir.read("journal").find(R"({"stored":"Game/flaky.bin"})"), std::string::npos);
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
  auto up = std::make_shared<FileUploader>(
      std::make_shared<platform::Client>(cfg, logger::consoleLogger(false)), cfg, t, watching);
  UploadJournal record(dir.at("journal"));
  Run r{UploadDriver(*up, {&record}).run(files, UploadTarget{FakeCloud::kBuildID, "Game"}),
        watching.text()};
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
      HasSubstr(
          "fileFailed Game/f00.bin concurrent: failed to upload Game/f00.bin after 4 retries"));
  EXPECT_THAT(r.out, Not(HasSubstr("transferDone")));
  // The journal holds the files stored, and only those.
  EXPECT_EQ(journalLinesWith("Game/f00.bin"), 0u);
  EXPECT_EQ(journal().stored.size(), 31u);
  EXPECT_EQ(journalLinesWith("Game/f39.bin"), 0u);
  EXPECT_EQ(cloud.objects().count("build-0123456789/Game/f39.bin"), 0u);
  EXPECT_EQ(cloud.objects().size(), 31u);  // the other files that had started finished
}

// Many small files meet every fault a platform call and a store give at once: an unavailable
// service, an expired session, a refused storage request. Each file arrives whole, once, and
// no call is sent more often than its policy says (the first try of a call counts, wherever it
// was sent).
TEST_F(DirectoryUploadTest, ManySmallFilesMeetEveryFaultAndArriveWholeOnce) {
  std::vector<std::string> names;
  for (int i = 0; i < 120; ++i) names.push_back(fmt::format("f{:03}.bin", i));
  auto cfg = cloud.config();
  auto up = std::make_shared<FileUploader>(
      std::make_shared<platform::Client>(cfg, logger::consoleLogger(false),
                                         testing::quickRetries()),
      cfg, fast(), observer);
  auto files = build(*up, names);
  cloud.failParams = 5;
  cloud.expireSessions = 3;
  cloud.failFile("f077.bin", 1);
  const int exchangesBefore = cloud.exchanges.load();
  auto r = upload(*up, files);
  ASSERT_TRUE(r.status.has_value()) << r.status.error().message();
  EXPECT_THAT(r.out, HasSubstr("fileDone Game/f077.bin concurrent attempt 2\n"));
  EXPECT_EQ(observer.count("fileDone "), names.size());
  EXPECT_EQ(observer.count("attemptFailed "), 1u);
  // One call per file and attempt, one more for each 503 and each 401.
  EXPECT_EQ(cloud.paramsRequests.load(), 120 + 1 + 5 + 3);
  // The session's first exchange, then a renewal for each 401.
  EXPECT_EQ(cloud.exchanges.load() - exchangesBefore, 1 + 3);
  EXPECT_EQ(cloud.storageRequests.load(), 120 + 1);
  const auto objects = cloud.objects();
  ASSERT_EQ(objects.size(), names.size());
  for (const auto& f : files) {
    const auto& stored = objects.at(std::string(FakeCloud::kBuildID) + "/" + f.relativePath);
    EXPECT_EQ(stored.size, f.size) << f.relativePath;
    EXPECT_EQ(stored.crc, *decodeCRC64NVME(f.crc64nvme)) << f.relativePath;
  }
  EXPECT_EQ(journal().stored.size(), names.size());
}

// A journal whose folder can't hold it writes nothing and stops nothing.
TEST_F(DirectoryUploadTest, AnUnwritableJournalDoesNotStopTheUpload) {
  auto up = uploader();
  auto files = build(*up, {"a.bin", "b.bin"});
  UploadJournal record(dir.at("missing/journal"));
  EXPECT_FALSE(record.writable());
  ASSERT_TRUE(UploadDriver(*up, {&record}).run(files, UploadTarget{FakeCloud::kBuildID, "Game"}));
  EXPECT_EQ(cloud.objects().size(), 2u);
  EXPECT_EQ(record.filesStored(), 2);
}

// Files of the same name in different folders are recorded each under its own path.
TEST_F(DirectoryUploadTest, FilesOfTheSameNameAreRecordedByTheirPath) {
  auto up = uploader();
  std::vector<std::string> names;
  for (int i = 0; i < 16; ++i) names.push_back(fmt::format("d{:02}/same.bin", i));
  auto files = build(*up, names);
  auto r = upload(*up, files);
  ASSERT_TRUE(r.status.has_value());
  EXPECT_EQ(journal().stored.size(), 16u);
  EXPECT_TRUE(journal().stored.contains("Game/d07/same.bin"));
}

// A build of one file has the attempts of a build of many, on the calling thread.
TEST_F(DirectoryUploadTest, SequentialRetriesFailureAndDeadline) {
  auto up = uploader();
  auto files = build(*up, {"a.bin"});
  cloud.failFile("a.bin", 2);
  auto retried = upload(*up, files);
  ASSERT_TRUE(retried.status.has_value()) << retried.status.error().message();
  EXPECT_THAT(retried.out, HasSubstr("attemptFailed Game/a.bin 2: upload failed with status 500"));
  EXPECT_THAT(retried.out, HasSubstr("fileRetry Game/a.bin 3/3 30ms\n"));
  EXPECT_THAT(retried.out, HasSubstr("fileDone Game/a.bin 1/1 attempt 3\n"));
  EXPECT_EQ(cloud.server.requestsTo("/storage/").size(), 3u);
  EXPECT_TRUE(journal().stored.contains("Game/a.bin"));

  cloud.server.clearRequests();
  cloud.failFile("a.bin", 3);
  auto failed = upload(*up, files);
  ASSERT_FALSE(failed.status.has_value());
  EXPECT_EQ(failed.status.error().message(),
            "failed to upload Game/a.bin: upload failed after 3 attempts for Game/a.bin: upload "
            "failed with status 500: <Error><Code>InternalError</Code></Error>");
  EXPECT_THAT(failed.out, HasSubstr("fileFailed Game/a.bin 1/1: upload failed after 3 attempts"));
  EXPECT_EQ(cloud.server.requestsTo("/storage/").size(), 3u);  // no fourth attempt
  EXPECT_TRUE(journal().stored.empty());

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
  EXPECT_THAT(r.out, HasSubstr("fileDone Game/a.bin concurrent attempt 3\n"));

  EXPECT_EQ(UploadTimeouts{}.retryBackoff, util::scaledWait(std::chrono::seconds(2)));
  EXPECT_EQ(UploadLimits{}.maxAttempts, 3);
  EXPECT_EQ(UploadLimits{}.workers, 32);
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
  auto files = *scanFiles(dir.at("Game"), up->observer());
  ASSERT_EQ(files.at(1).relativePath, "Game/big.bin");

  struct Case {
    const char* name;
    std::function<void(FakeCloud&)> fault;
    const char* reports;      // to the observer
    const char* finalUpload;  // the upload that completed
    int part7URLs;            // part URL requests of part 7 of upload-1 (-1: not checked)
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
       // (part 6 may have asked for its URL just after), and so whether part 7 asked for the old
       // upload's URL again before another part met the 404; that it resumed once is checked
       // below.
       "fileStep multipartForgotten Game/big.bin upload-1\n", "upload-2", -1, -1},
      {"the completion answers 404 twice",
       [](FakeCloud& c) {
         c.failCompletions = 2;
         c.completionStatus = 404;
       },
       "resume Game/big.bin at part 21/21 (upload-1)\n"
       "fileStep multipartForgotten Game/big.bin upload-1\n",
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
        std::make_shared<platform::Client>(cfg, logger::consoleLogger(false), testing::singleTry()),
        cfg, fast(), observer, smallLimits());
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
    EXPECT_THAT(r.out, HasSubstr("fileDone Game/big.bin concurrent attempt 2\n"));

    auto urls = [&](const std::string& upload, int part) {
      return fresh.server.requestsTo(fmt::format("/cloud-builds/s3/multipart/{}/{}", upload, part))
          .size();
    };
    if (c.part7URLs >= 0) {
      EXPECT_EQ(urls("upload-1", 7), static_cast<size_t>(c.part7URLs));
    } else {
      EXPECT_GE(urls("upload-1", 7), 1u);
    }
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

    // The journal names the upload each part belongs to; the file is stored at the end.
    EXPECT_TRUE(journal().stored.contains("Game/big.bin"));
    EXPECT_EQ(journalLinesWith(fmt::format(R"("uploadId":"{}","n":)", c.finalUpload)),
              fellBack ? 21u : 21u);
    EXPECT_EQ(journalLinesWith(R"({"multipart":"Game/big.bin")"), fellBack ? 2u : 1u);
  }
}

// A multipart file that fails for good leaves in the journal the upload and the parts done, and
// a later run that continues from it sends only the part that was missing.
TEST_F(DirectoryUploadTest, AMultipartFileThatFailsForGoodRecordsItsParts) {
  auto cfg = cloud.config();
  auto up = std::make_shared<FileUploader>(
      std::make_shared<platform::Client>(cfg, logger::consoleLogger(false)), cfg, fast(), observer,
      smallLimits());
  dir.write("Game/a.bin", "small");
  std::string big = dir.write("Game/big.bin", "");
  std::filesystem::resize_file(big, 102'401);
  auto files = *scanFiles(dir.at("Game"), up->observer());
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
  const JournalReplay earlier = journal();
  EXPECT_FALSE(earlier.stored.contains("Game/big.bin"));
  ASSERT_TRUE(earlier.multipart.contains("Game/big.bin"));
  const MultipartProgress& progress = earlier.multipart.at("Game/big.bin");
  EXPECT_EQ(progress.uploadID, "upload-1");
  EXPECT_EQ(progress.totalParts, 21);
  std::vector<int64_t> done;
  for (int64_t n = 1; n <= 21; ++n) {
    if (n != 20) done.push_back(n);
  }
  EXPECT_EQ(progress.doneNumbers(), done);

  // The next run continues upload-1: one part URL, one part, the completion.
  cloud.failPart(20, 0);
  const size_t partsBefore = cloud.server.requestsTo("/part/upload-1/").size();
  std::vector<UploadFile> rest{files[1]};
  auto again = upload(*up, rest, &earlier);
  ASSERT_TRUE(again.status.has_value()) << again.status.error().message();
  EXPECT_TRUE(observer.has("resume Game/big.bin at part 20/21 (upload-1)")) << observer.text();
  EXPECT_EQ(cloud.server.requestsTo("/part/upload-1/").size() - partsBefore, 1u);
  EXPECT_EQ(cloud.objects().at("build-0123456789/Game/big.bin").crc,
            *decodeCRC64NVME(files[1].crc64nvme));
  EXPECT_TRUE(journal().stored.contains("Game/big.bin"));
}

TEST_F(DirectoryUploadTest, AnInterruptedRunStartsNoNewFileAndLeavesItsJournalOnDisk) {
  util::Interruption interruption;
  auto cfg = cloud.config();
  auto up = std::make_shared<FileUploader>(
      std::make_shared<platform::Client>(cfg, logger::consoleLogger(false)), cfg, fast(), observer,
      UploadLimits{}, &interruption);
  std::vector<std::string> names;
  for (int i = 0; i < 100; ++i) names.push_back(fmt::format("f{:02}.bin", i));  // 32 run at a time
  auto files = build(*up, names);
  cloud.storageDelayMs = 100;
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
  // The journal names exactly the files stored, as many as were reported done.
  std::unordered_set<std::string> stored;
  for (const auto& [key, object] : cloud.objects())
    stored.insert(key.substr(std::string(FakeCloud::kBuildID).size() + 1));
  EXPECT_EQ(journal().stored, stored);
  EXPECT_EQ(static_cast<int64_t>(stored.size()), stopped->filesDone);
  EXPECT_LT(stored.size(), 100u);
}

}  // namespace
}  // namespace orvak::upload
