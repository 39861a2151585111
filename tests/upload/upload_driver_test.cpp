// The driver's policy on a scripted transfer, without a network: how many attempts a file gets
// in each mode, what each attempt continues from, what reaches the journal, and what an
// interruption stops.
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/recording_observer.hpp"
#include "support/temp_dir.hpp"
#include "upload/upload_driver.hpp"
#include "upload/upload_journal.hpp"

namespace orvak::upload {
namespace {

using ::testing::HasSubstr;

// A transfer that fails each file as often as it is told, then succeeds.
class ScriptedTransfer final : public FileTransfer {
 public:
  explicit ScriptedTransfer(UploadObserver& observer) : observer_(observer) {
    timeouts_.retryBackoff = std::chrono::milliseconds(10);
    timeouts_.progressInterval = std::chrono::hours(1);
    limits_.workers = 4;
  }

  util::Status uploadFile(const UploadFile& file, const UploadTarget&,
                          MultipartProgress* progress) override {
    std::function<void(const UploadFile&, MultipartProgress&)> hook;
    bool fails = false;
    {
      std::lock_guard lock(mu_);
      ++attempts_[file.relativePath];
      hook = onAttempt;
      if (auto it = failures.find(file.relativePath); it != failures.end() && it->second > 0) {
        --it->second;
        fails = true;
      }
    }
    if (hook && progress != nullptr) hook(file, *progress);
    if (fails) return util::fail(util::Error("storage said no"));
    return {};
  }
  bool stopRequested() const override { return stop.load(); }
  const UploadLimits& limits() const override { return limits_; }
  const UploadTimeouts& timeouts() const override { return timeouts_; }
  UploadObserver& observer() const override { return observer_; }
  UploadTimeouts& timeoutsForTest() { return timeouts_; }

  int attempts(const std::string& file) {
    std::lock_guard lock(mu_);
    return attempts_[file];
  }

  std::map<std::string, int> failures;  // set before the run
  std::function<void(const UploadFile&, MultipartProgress&)> onAttempt;
  std::atomic<bool> stop{false};

 private:
  UploadObserver& observer_;
  UploadLimits limits_;
  UploadTimeouts timeouts_;
  std::mutex mu_;
  std::map<std::string, int> attempts_;  // guarded by mu_
};

std::vector<UploadFile> filesNamed(const std::vector<std::string>& names) {
  std::vector<UploadFile> files;
  for (const auto& n : names) files.push_back(UploadFile{"/w/" + n, n, 10, "", ""});
  return files;
}

const UploadTarget kTarget{"build-1", "Game"};

TEST(UploadDriver, AttemptsPerFileInEachMode) {
  struct Case {
    const char* name;
    std::vector<std::string> files;
    int failures;  // of Game/a.bin
    int attempts;  // that Game/a.bin gets
    bool succeeds;
    const char* seen;  // among the events
  } cases[] = {
      {"one file: fails twice", {"Game/a.bin"}, 2, 3, true, "fileDone Game/a.bin 1/1 attempt 3"},
      {"one file: fails for good",
       {"Game/a.bin"},
       3,
       3,
       false,
       "fileFailed Game/a.bin 1/1: upload failed after 3 attempts for Game/a.bin: storage said "
       "no"},
      {"on the pool: passes at once",
       {"Game/a.bin", "Game/b.bin"},
       0,
       1,
       true,
       "fileDone Game/a.bin concurrent attempt 1"},
      {"on the pool: fails twice",
       {"Game/a.bin", "Game/b.bin"},
       2,
       3,
       true,
       "fileRetry Game/a.bin 3/3 30ms"},
      {"on the pool: fails for good",
       {"Game/a.bin", "Game/b.bin"},
       3,
       3,
       false,
       "fileFailed Game/a.bin concurrent: failed to upload Game/a.bin after 4 retries: upload "
       "failed "
       "after 3 attempts for Game/a.bin: storage said no"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::RecordingObserver observer;
    ScriptedTransfer transfer(observer);
    transfer.failures["Game/a.bin"] = c.failures;
    testing::TempDir dir;
    util::Status status;
    {
      UploadJournal journal(dir.at("journal"));
      status = UploadDriver(transfer, {&journal}).run(filesNamed(c.files), kTarget);
    }
    EXPECT_EQ(status.has_value(), c.succeeds);
    EXPECT_EQ(transfer.attempts("Game/a.bin"), c.attempts);
    EXPECT_TRUE(observer.has(c.seen)) << observer.text();
    // The journal names a file once it is stored, and never one that was not.
    const JournalReplay replay = replayJournal(dir.at("journal"));
    EXPECT_EQ(replay.stored.contains("Game/a.bin"), c.succeeds);
    EXPECT_EQ(replay.stored.size(), c.succeeds ? c.files.size() : c.files.size() - 1);
  }
}

TEST(UploadDriver, EachAttemptContinuesWhatTheEarlierOnesAndTheJournalLeft) {
  testing::RecordingObserver observer;
  ScriptedTransfer transfer(observer);
  transfer.failures["Game/big.bin"] = 1;
  testing::TempDir dir;
  UploadJournal journal(dir.at("journal"));
  JournalReplay earlier;
  MultipartProgress& left = earlier.multipart["Game/big.bin"];
  left.uploadID = "up-7";
  left.key = "key-7";
  left.totalParts = 4;
  left.parts[1] = {"e1", 1};
  left.parts[2] = {"e2", 2};

  std::vector<std::vector<int64_t>> seen;  // the parts each attempt started from
  std::vector<bool> recorded;              // whether the attempt was handed the journal
  transfer.onAttempt = [&](const UploadFile& file, MultipartProgress& progress) {
    if (file.relativePath != "Game/big.bin") return;
    EXPECT_EQ(progress.uploadID, "up-7");
    seen.push_back(progress.doneNumbers());
    recorded.push_back(progress.journal == &journal);
    progress.parts[static_cast<int64_t>(seen.size()) + 2] = {"more", 3};  // one more part each
  };
  ASSERT_TRUE(UploadDriver(transfer, {&journal, &earlier})
                  .run(filesNamed({"Game/big.bin", "Game/a.bin"}), kTarget));
  EXPECT_EQ(seen, (std::vector<std::vector<int64_t>>{{1, 2}, {1, 2, 3}}));
  EXPECT_EQ(recorded, (std::vector<bool>{true, true}));
  // A file without an earlier upload starts from nothing.
  const TransferRecord record{&journal, &earlier};
  EXPECT_EQ(record.progressOf(filesNamed({"Game/a.bin"})[0]).uploadID, "");
}

TEST(UploadDriver, AnInterruptionStartsNoNewAttemptAndNoNewFile) {
  testing::RecordingObserver observer;
  ScriptedTransfer transfer(observer);
  transfer.failures["Game/a.bin"] = 1;
  transfer.onAttempt = [&](const UploadFile& file, MultipartProgress&) {
    if (file.relativePath == "Game/a.bin") transfer.stop = true;
  };
  std::vector<std::string> names{"Game/a.bin"};
  for (int i = 0; i < 20; ++i) names.push_back(fmt::format("Game/f{:02}.bin", i));
  testing::TempDir dir;
  util::Status status;
  {
    UploadJournal journal(dir.at("journal"));
    status = UploadDriver(transfer, {&journal}).run(filesNamed(names), kTarget);
  }
  ASSERT_FALSE(status.has_value());
  EXPECT_TRUE(status.error().is(util::ErrInterrupted)) << status.error().message();
  const auto* stopped = status.error().find<UploadInterrupted>();
  ASSERT_NE(stopped, nullptr);
  EXPECT_EQ(stopped->filesTotal, 21);
  EXPECT_EQ(transfer.attempts("Game/a.bin"), 1);
  EXPECT_THAT(observer.text(), ::testing::Not(HasSubstr("fileRetry")));
  // Only the files already running when the run was stopped ended, and the journal has them.
  const JournalReplay replay = replayJournal(dir.at("journal"));
  EXPECT_EQ(static_cast<int64_t>(replay.stored.size()), stopped->filesDone);
  EXPECT_LT(replay.stored.size(), 20u);
}

// An interruption during the wait before a file's next attempt ends the wait (of ten minutes
// here) and starts no attempt, in either mode.
TEST(UploadDriver, AnInterruptionEndsTheWaitBeforeTheNextAttempt) {
  for (const std::vector<std::string>& names :
       {std::vector<std::string>{"Game/a.bin"},
        std::vector<std::string>{"Game/a.bin", "Game/b.bin"}}) {
    testing::RecordingObserver observer;
    ScriptedTransfer transfer(observer);
    transfer.timeoutsForTest().retryBackoff = std::chrono::minutes(5);
    transfer.failures["Game/a.bin"] = 1;
    std::thread interrupter;
    transfer.onAttempt = [&](const UploadFile& file, MultipartProgress&) {
      if (file.relativePath != "Game/a.bin") return;
      interrupter = std::thread([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        transfer.stop = true;
      });
    };
    util::Status status = UploadDriver(transfer).run(filesNamed(names), kTarget);
    interrupter.join();
    ASSERT_FALSE(status.has_value());
    EXPECT_TRUE(status.error().is(util::ErrInterrupted)) << status.error().message();
    EXPECT_THAT(observer.text(), HasSubstr("fileRetry Game/a.bin 2/3 600000ms"));
    EXPECT_EQ(transfer.attempts("Game/a.bin"), 1);
  }
}

}  // namespace
}  // namespace orvak::upload
