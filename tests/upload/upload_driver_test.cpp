// The driver's policy on a scripted transfer, without a network: how many attempts a file gets
// in each mode, what each attempt continues from, what reaches the journal, and what an
// interruption stops.
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/gate.hpp"
#include "support/recording_observer.hpp"
#include "support/temp_dir.hpp"
#include "upload/attempt_loop.hpp"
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
  std::unique_ptr<AttemptLoop> makeAttemptLoop(size_t filesAtOnce) override;
  bool loopTakes(const UploadFile& file) const override {
    return withLoop && !file.relativePath.ends_with(".big");
  }
  const UploadLimits& limits() const override { return limits_; }
  const UploadTimeouts& timeouts() const override { return timeouts_; }
  UploadObserver& observer() const override { return observer_; }
  UploadTimeouts& timeoutsForTest() { return timeouts_; }

  int attempts(const std::string& file) {
    std::lock_guard lock(mu_);
    return attempts_[file];
  }

  // Counts an attempt, and whether it fails.
  bool attemptFails(const std::string& file) {
    std::lock_guard lock(mu_);
    ++attempts_[file];
    if (auto it = failures.find(file); it != failures.end() && it->second > 0) {
      --it->second;
      return true;
    }
    return false;
  }

  std::map<std::string, int> failures;  // set before the run
  std::function<void(const UploadFile&, MultipartProgress&)> onAttempt;
  std::atomic<bool> stop{false};
  // Small files begin on attempt loops; a first attempt that fails there fails on the loop, or,
  // for the files named here, goes on on a worker and fails or passes there.
  bool withLoop = false;
  std::set<std::string> goesOn;
  std::function<void(const UploadFile&)> onLoopStart;
  std::atomic<int> loopsMade{0};
  std::atomic<int> begunOnLoops{0};

 private:
  UploadObserver& observer_;
  UploadLimits limits_;
  UploadTimeouts timeouts_;
  std::mutex mu_;
  std::map<std::string, int> attempts_;  // guarded by mu_
};

// Ends one attempt a step, a little later, so that files pile up on the loop as they would
// waiting for their answers.
class ScriptedLoop final : public AttemptLoop {
 public:
  explicit ScriptedLoop(ScriptedTransfer& transfer) : transfer_(transfer) {}
  void start(const UploadFile& file, const UploadTarget&, Finished finished) override {
    ++transfer_.begunOnLoops;
    if (transfer_.onLoopStart) transfer_.onLoopStart(file);
    pending_.emplace_back(&file, std::move(finished));
  }
  void step(std::chrono::milliseconds wait) override {
    std::this_thread::sleep_for(std::min(wait, std::chrono::milliseconds(2)));
    if (pending_.empty()) return;
    auto [file, finished] = std::move(pending_.front());
    pending_.erase(pending_.begin());
    const std::string name = file->relativePath;
    if (transfer_.goesOn.contains(name)) {
      ScriptedTransfer* transfer = &transfer_;
      finished({false, [transfer, name]() -> util::Status {
                  if (transfer->attemptFails(name)) return util::fail(util::Error("went on, no"));
                  return {};
                }});
    } else if (transfer_.attemptFails(name)) {
      finished({false, [] { return util::Status(util::fail(util::Error("loop said no"))); }});
    } else {
      finished({true, {}});
    }
  }
  void wake() override {}
  size_t inFlight() const override { return pending_.size(); }

 private:
  ScriptedTransfer& transfer_;
  std::vector<std::pair<const UploadFile*, Finished>> pending_;
};

std::unique_ptr<AttemptLoop> ScriptedTransfer::makeAttemptLoop(size_t) {
  if (!withLoop) return nullptr;
  ++loopsMade;
  return std::make_unique<ScriptedLoop>(*this);
}

// The most files between their start and their end at one time, as the events show them.
int mostInFlight(const testing::RecordingObserver& observer) {
  int now = 0;
  int most = 0;
  for (const auto& e : observer.events()) {
    if (e.starts_with("fileStarted ")) most = std::max(most, ++now);
    if (e.starts_with("fileDone ") || e.starts_with("fileFailed ")) --now;
  }
  return most;
}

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

// Runs the files through a driver with a journal, for a run that is interrupted: the run's
// error must say so and count the files, and the journal must name exactly the files done.
const UploadInterrupted* runInterrupted(ScriptedTransfer& transfer,
                                        const std::vector<std::string>& names, util::Status& status,
                                        const testing::RecordingObserver& observer) {
  testing::TempDir dir;
  {
    UploadJournal journal(dir.at("journal"));
    status = UploadDriver(transfer, {&journal}).run(filesNamed(names), kTarget);
  }
  EXPECT_FALSE(status.has_value());
  if (status) return nullptr;
  EXPECT_TRUE(status.error().is(util::ErrInterrupted)) << status.error().message();
  const auto* stopped = status.error().find<UploadInterrupted>();
  EXPECT_NE(stopped, nullptr);
  if (stopped == nullptr) return nullptr;
  EXPECT_EQ(stopped->filesTotal, static_cast<int64_t>(names.size()));
  const JournalReplay replay = replayJournal(dir.at("journal"));
  EXPECT_EQ(static_cast<int64_t>(replay.stored.size()), stopped->filesDone);
  EXPECT_EQ(static_cast<int64_t>(observer.count("fileDone ")), stopped->filesDone);
  EXPECT_LT(replay.stored.size(), names.size() - 10);
  return stopped;
}

TEST(UploadDriver, AnInterruptionStartsNoNewAttemptAndNoNewFile) {
  testing::RecordingObserver observer;
  ScriptedTransfer transfer(observer);
  transfer.failures["Game/a.bin"] = 1;
  // The other files' attempts wait for a.bin's, which interrupts the run: on a loaded machine
  // the other workers could otherwise send every file before a.bin's thread ran at all.
  testing::Gate interrupted;
  transfer.onAttempt = [&](const UploadFile& file, MultipartProgress&) {
    if (file.relativePath == "Game/a.bin") {
      transfer.stop = true;
      interrupted.open();
    } else {
      interrupted.wait(std::chrono::seconds(10));
    }
  };
  std::vector<std::string> names{"Game/a.bin"};
  for (int i = 0; i < 20; ++i) names.push_back(fmt::format("Game/f{:02}.bin", i));
  util::Status status;
  ASSERT_NE(runInterrupted(transfer, names, status, observer), nullptr);
  EXPECT_EQ(transfer.attempts("Game/a.bin"), 1);
  EXPECT_THAT(observer.text(), ::testing::Not(HasSubstr("fileRetry")));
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

// Files begun on attempt loops meet the policy of files begun on workers: a first attempt that
// fails on the loop, or goes on on a worker, counts as the first; no more files than the workers
// are in flight at once, loop and workers together; a file that fails for good starts no file
// after it; and the files a loop does not take go to workers.
TEST(UploadDriver, FilesBegunOnAttemptLoopsMeetThePolicyOfWorkers) {
  struct Case {
    const char* name;
    int failures;  // of Game/f05.bin
    bool goesOn;   // its first attempt goes on on a worker
    bool succeeds;
    const char* seen;
  } cases[] = {
      {"stored on the loop", 0, false, true, "fileDone Game/f05.bin concurrent attempt 1"},
      {"went on and passed on a worker", 0, true, true,
       "fileDone Game/f05.bin concurrent attempt 1"},
      {"failed on the loop, passed on its second attempt", 1, false, true,
       "fileDone Game/f05.bin concurrent attempt 2"},
      {"went on and failed, passed on its third", 2, true, true, "fileRetry Game/f05.bin 3/3 3ms"},
      {"failed for good", 3, false, false,
       "fileFailed Game/f05.bin concurrent: failed to upload Game/f05.bin after 4 retries: upload "
       "failed after 3 attempts for Game/f05.bin: storage said no"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::RecordingObserver observer;
    ScriptedTransfer transfer(observer);
    transfer.withLoop = true;
    transfer.failures["Game/f05.bin"] = c.failures;
    if (c.goesOn) transfer.goesOn.insert("Game/f05.bin");
    transfer.timeoutsForTest().retryBackoff = std::chrono::milliseconds(1);
    std::vector<std::string> names;
    for (int i = 0; i < 200; ++i) names.push_back(fmt::format("Game/f{:02}.bin", i));
    names.push_back("Game/z.big");  // not taken by the loops
    testing::TempDir dir;
    util::Status status;
    {
      UploadJournal journal(dir.at("journal"));
      status = UploadDriver(transfer, {&journal}).run(filesNamed(names), kTarget);
    }
    EXPECT_EQ(status.has_value(), c.succeeds) << observer.text();
    EXPECT_TRUE(observer.has(c.seen)) << observer.text();
    EXPECT_GE(transfer.loopsMade.load(), 1);
    EXPECT_LE(mostInFlight(observer), 4);
    const JournalReplay replay = replayJournal(dir.at("journal"));
    EXPECT_EQ(replay.stored.contains("Game/f05.bin"), c.succeeds);
    if (c.succeeds) {
      EXPECT_EQ(replay.stored.size(), names.size());
      EXPECT_EQ(transfer.begunOnLoops.load(), 200);
      EXPECT_EQ(observer.count("fileDone "), names.size());
      // The large file had its attempt on a worker; the small ones never started again there.
      EXPECT_EQ(transfer.attempts("Game/z.big"), 1);
      EXPECT_EQ(transfer.attempts("Game/f00.bin"), 1);
    } else {
      // Files after the failure never started, nor were they stored.
      EXPECT_LT(transfer.begunOnLoops.load(), 100);
      EXPECT_FALSE(replay.stored.contains("Game/z.big"));
      EXPECT_THAT(status.error().message(), HasSubstr("failed to upload Game/f05.bin"));
    }
  }
}

// An interruption while files are on the loops starts no new file; the run ends interrupted
// with the files done counted, and the journal names exactly those.
TEST(UploadDriver, AnInterruptionStopsTheFilesGivenToAttemptLoops) {
  testing::RecordingObserver observer;
  ScriptedTransfer transfer(observer);
  transfer.withLoop = true;
  transfer.onLoopStart = [&](const UploadFile& file) {
    if (file.relativePath == "Game/f06.bin") transfer.stop = true;
  };
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) names.push_back(fmt::format("Game/f{:02}.bin", i));
  util::Status status;
  ASSERT_NE(runInterrupted(transfer, names, status, observer), nullptr);
  EXPECT_LE(transfer.begunOnLoops.load(), 7 + 4);
}

}  // namespace
}  // namespace orvak::upload
