#include "upload/upload_driver.hpp"
#include "util/cores.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "upload/attempt_loop.hpp"
#include "upload/upload_journal.hpp"
#include "util/deadline.hpp"
#include "util/interruption.hpp"
#include "util/text.hpp"

namespace orvak::upload {
namespace {

// Whether a file's failure is its deadline: passed, or cut a storage request as it came (the
// transport counts in whole milliseconds, so it may cut a little before).
bool fileTimedOut(const util::Error& error, std::chrono::steady_clock::time_point deadline) {
  const auto now = std::chrono::steady_clock::now();
  if (now >= deadline) return true;
  const auto* failure = error.find<http::TransportFailure>();
  return failure != nullptr && failure->kind == http::TransportFailure::Kind::DeadlinePassed &&
         deadline - now < std::chrono::seconds(1);
}

}  // namespace

MultipartProgress TransferRecord::progressOf(const UploadFile& file) const {
  MultipartProgress progress;
  if (earlier != nullptr) {
    if (auto it = earlier->multipart.find(file.relativePath); it != earlier->multipart.end())
      progress = it->second;
  }
  progress.journal = journal;
  return progress;
}

util::Error uploadInterrupted(int64_t filesDone, int64_t filesTotal) {
  return util::Error::wrap(
      fmt::format("upload interrupted: {} of {} files done", filesDone, filesTotal),
      util::ErrInterrupted, std::make_shared<UploadInterrupted>(filesDone, filesTotal));
}

UploadDriver::UploadDriver(FileTransfer& uploader, TransferRecord record)
    : uploader_(uploader), record_(record) {}

UploadDriver::~UploadDriver() {
  if (pool_) pool_->stopAndWait();
}

util::Status UploadDriver::run(const std::vector<UploadFile>& files, const UploadTarget& target) {
  if (files.size() > 1) return runConcurrent(files, target);
  return runSequential(files, target);
}

util::Status UploadDriver::runSequential(const std::vector<UploadFile>& files,
                                         const UploadTarget& target) {
  using SteadyClock = std::chrono::steady_clock;
  const size_t n = files.size();
  int64_t bytes = 0;
  for (const auto& f : files) bytes += f.size;
  observer().transferStarted({upload::TransferMode::Sequential, n, bytes, 1});
  if (observer().wantsDebug())
    observer().note(logger::Level::Debug, "Sequential mode - no concurrency");
  const auto directoryDeadline = SteadyClock::now() + uploader_.timeouts().directory;

  for (size_t i = 0; i < n; ++i) {
    const UploadFile& file = files[i];
    if (uploader_.stopRequested())
      return util::fail(uploadInterrupted(static_cast<int64_t>(i), static_cast<int64_t>(n)));
    if (SteadyClock::now() >= directoryDeadline) {
      return util::fail(
          util::errorf("upload cancelled or timed out: {}", util::ErrDeadlineExceeded));
    }
    observer().fileStarted(file, FileSlot::sequential(i + 1, n));
    const auto fileDeadline =
        std::min(SteadyClock::now() + uploader_.timeouts().file, directoryDeadline);

    // The file's deadline goes down to its storage requests, so every call returns by itself;
    // its attempts share it.
    UploadTarget bounded = target;
    bounded.deadline = std::min(target.deadline, fileDeadline);
    auto attempts = uploadFileWithRetry(file, bounded);
    if (!attempts && !uploader_.stopRequested() && fileTimedOut(attempts.error(), fileDeadline)) {
      observer().fileFailed(
          file, FileSlot::sequential(i + 1, n),
          util::errorf("upload timeout for {} after 30 minutes: {}",
                       util::terminalSafe(file.relativePath), util::ErrDeadlineExceeded));
      return util::fail(util::errorf("upload timeout for {} after 30 minutes",
                                     util::terminalSafe(file.relativePath)));
    }
    if (!attempts && uploader_.stopRequested()) {
      return util::fail(uploadInterrupted(static_cast<int64_t>(i), static_cast<int64_t>(n)));
    }
    if (!attempts) {
      observer().fileFailed(file, FileSlot::sequential(i + 1, n), attempts.error());
      return util::fail(util::errorf("failed to upload {}: {}",
                                     util::terminalSafe(file.relativePath), attempts.error()));
    }
    fileStored(file, FileSlot::sequential(i + 1, n), *attempts);
  }
  observer().transferDone(n);
  return {};
}

namespace {

// An attempt loop on a thread of its own, fed files by the driver.
class LoopThread {
 public:
  // Begins a given file's attempt on the thread's loop.
  using Begin = std::function<void(LoopThread&, AttemptLoop&, const UploadFile&)>;

  LoopThread(std::unique_ptr<AttemptLoop> loop, Begin begin)
      : loop_(std::move(loop)), begin_(std::move(begin)), thread_([this] { run(); }) {}
  ~LoopThread() { closeAndJoin(); }

  // Files given and not ended yet.
  int64_t load() const { return load_.load(); }
  void give(const UploadFile& file) {
    ++load_;
    bool first = false;
    {
      std::lock_guard lock(mu_);
      first = inbox_.empty();
      inbox_.push_back(&file);
    }
    // A loop with files in its inbox was woken for the first of them and takes them all; one
    // given a file by itself (as one of its files ended) takes it before it waits again.
    if (first && std::this_thread::get_id() != thread_.get_id()) loop_->wake();
  }
  void ended() { --load_; }
  // No more files: the thread ends once the files it has are ended.
  void closeAndJoin() {
    {
      std::lock_guard lock(mu_);
      closed_ = true;
    }
    loop_->wake();
    if (thread_.joinable()) thread_.join();
  }

 private:
  void run() {
    std::vector<const UploadFile*> given;
    for (;;) {
      bool closed = false;
      {
        std::lock_guard lock(mu_);
        given.swap(inbox_);
        closed = closed_;
      }
      for (const UploadFile* file : given) begin_(*this, *loop_, *file);
      const bool idle = given.empty();
      given.clear();
      if (closed && idle && loop_->inFlight() == 0) return;
      loop_->step(std::chrono::milliseconds(100));
    }
  }

  std::unique_ptr<AttemptLoop> loop_;
  Begin begin_;
  std::atomic<int64_t> load_{0};
  std::mutex mu_;
  std::vector<const UploadFile*> inbox_;  // guarded by mu_
  bool closed_ = false;                   // guarded by mu_
  std::thread thread_;                    // last: it runs on the members above
};

// Attempt loops for a concurrent run: one per core, at most four, each with its share of the
// files in flight; none when the uploader has none.
size_t attemptLoopCount(int workers) {
  const unsigned cores = util::availableCores();
  return std::min<size_t>({4, cores, static_cast<size_t>(std::max(workers, 1))});
}

}  // namespace

void UploadDriver::startFiles() {
  for (;;) {
    const UploadFile* file = nullptr;
    {
      std::lock_guard lock(slotMu_);
      if (startsEnded_) return;
      const bool cut = firstFailure_ || uploader_.stopRequested() ||
                       std::chrono::steady_clock::now() >= deadline_;
      if (cut || next_ == files_->size()) {
        startsEnded_ = true;
        if (filesEnded_ == filesStarted_) runEnded_.notify_all();
        return;
      }
      if (freeSlots_ == 0) return;
      --freeSlots_;
      ++filesStarted_;
      file = &(*files_)[next_++];
    }
    dispatch_(*file);
  }
}

void UploadDriver::giveSlot() {
  {
    std::lock_guard lock(slotMu_);
    ++freeSlots_;
    ++filesEnded_;
    if (startsEnded_ && filesEnded_ == filesStarted_) runEnded_.notify_all();
  }
  startFiles();
}

void UploadDriver::noteFailure(const util::Error& error) {
  std::lock_guard lock(slotMu_);
  if (!firstFailure_) firstFailure_ = error;
}

util::Status UploadDriver::runConcurrent(const std::vector<UploadFile>& files,
                                         const UploadTarget& target) {
  const int workers = std::max(uploader_.limits().workers, 1);
  int64_t bytes = 0;
  for (const auto& f : files) bytes += f.size;
  observer().transferStarted(
      {upload::TransferMode::Concurrent, files.size(), bytes, uploader_.limits().workers});
  deadline_ = std::chrono::steady_clock::now() + uploader_.timeouts().directory;
  const auto deadline = deadline_;
  files_ = &files;
  filesTotal_ = static_cast<int64_t>(files.size());
  {
    std::lock_guard lock(slotMu_);  // a driver may run more than one list
    freeSlots_ = workers;
    next_ = 0;
    firstFailure_.reset();
    startsEnded_ = false;
    filesStarted_ = 0;
    filesEnded_ = 0;
    filesDone_ = 0;
  }
  // The driver itself starts no file after the deadline; a task on the pool is never dropped,
  // so every file that took a slot gives it back.
  pool_ = std::make_unique<util::WorkerPool>(static_cast<size_t>(workers),
                                             std::chrono::steady_clock::time_point::max());
  util::TaskGroup tasks = pool_->makeGroup();
  // No storage request outlives the directory's deadline.
  UploadTarget bounded = target;
  bounded.deadline = std::min(target.deadline, deadline);

  // A file on a worker, from its start or from where a loop left its first attempt. Its
  // failure is the run's when it comes first; its slot goes back however it ends. The task
  // itself never fails, so that the pool drops none of the tasks after it (a dropped task
  // would never give its slot back).
  auto onWorker = [this, &tasks, &bounded](const UploadFile& file,
                                           std::function<util::Status()> firstAttempt) {
    tasks.submit([this, &file, &bounded, firstAttempt = std::move(firstAttempt)] {
      struct GiveBack {
        UploadDriver* driver;
        ~GiveBack() { driver->giveSlot(); }
      } giveBack{this};
      try {
        auto s = uploadOne(file, bounded, firstAttempt);
        if (!s) noteFailure(s.error());
      } catch (const std::exception& e) {
        noteFailure(util::Error(fmt::format("task failed: {}", e.what())));
      }
      return util::Status{};
    });
  };

  // Small files start on attempt loops; what a loop does not end goes on to a worker.
  std::vector<std::unique_ptr<LoopThread>> loops;
  const bool anyForLoops = std::any_of(files.begin(), files.end(),
                                       [&](const UploadFile& f) { return uploader_.loopTakes(f); });
  const size_t loopCount = anyForLoops ? attemptLoopCount(workers) : 0;
  for (size_t i = 0; i < loopCount; ++i) {
    const size_t share = (static_cast<size_t>(workers) + loopCount - 1) / loopCount;
    auto loop = uploader_.makeAttemptLoop(share);
    if (!loop) break;
    auto begin = [this, &bounded, &onWorker](LoopThread& thread, AttemptLoop& attempts,
                                             const UploadFile& file) {
      // A file given before an interruption and not begun yet starts on a worker, which
      // refuses it as every file not started then.
      if (uploader_.stopRequested()) {
        thread.ended();
        onWorker(file, {});
        return;
      }
      observer().fileStarted(file, FileSlot::concurrent());
      attempts.start(file, bounded, [this, &file, &onWorker, &thread](LoopOutcome o) {
        thread.ended();
        if (o.stored) {
          fileStored(file, FileSlot::concurrent(), 1);
          giveSlot();
        } else {
          onWorker(file, std::move(o.rest));
        }
      });
    };
    loops.push_back(std::make_unique<LoopThread>(std::move(loop), begin));
  }
  // Files start in the list's order as slots free, started by whoever frees one: on the loop
  // with the fewest files, or on a worker.
  dispatch_ = [this, &loops, &onWorker](const UploadFile& file) {
    if (!loops.empty() && uploader_.loopTakes(file)) {
      auto least = std::min_element(loops.begin(), loops.end(), [](const auto& a, const auto& b) {
        return a->load() < b->load();
      });
      (*least)->give(file);
    } else {
      onWorker(file, {});
    }
  };

  // The progress monitor runs until the deadline passes or the wait below is over.
  std::mutex monitorMu;
  std::condition_variable monitorWake;
  bool released = false;  // guarded by monitorMu
  std::thread monitor([&] {
    std::unique_lock lock(monitorMu);
    while (!released && std::chrono::steady_clock::now() < deadline) {
      auto next = std::min(
          deadline, std::chrono::steady_clock::now() + uploader_.timeouts().progressInterval);
      if (monitorWake.wait_until(lock, next, [&] { return released; })) break;
      if (std::chrono::steady_clock::now() < deadline) displayProgress();
    }
  });

  // None starts once a file failed for good, the run was interrupted or the deadline passed;
  // the run is over when every file that started has ended.
  startFiles();
  {
    std::unique_lock lock(slotMu_);
    while (!(startsEnded_ && filesEnded_ == filesStarted_)) {
      runEnded_.wait_for(lock, std::chrono::milliseconds(100));
      // An interruption sets a flag without a word, and a deadline passes without one.
      if (!startsEnded_ &&
          (uploader_.stopRequested() || std::chrono::steady_clock::now() >= deadline_)) {
        startsEnded_ = true;
      }
    }
  }
  for (auto& loop : loops) loop->closeAndJoin();
  util::Status result = tasks.wait();
  {
    std::lock_guard lock(monitorMu);
    released = true;
  }
  monitorWake.notify_all();
  monitor.join();
  loops.clear();
  dispatch_ = nullptr;

  // The first failure in time stands for the run; files never started fail it too.
  {
    std::lock_guard lock(slotMu_);
    if (firstFailure_) result = util::fail(*firstFailure_);
  }
  if (result && next_ < files.size()) {
    result =
        util::fail(uploader_.stopRequested() ? util::ErrInterrupted : util::ErrDeadlineExceeded);
  }
  if (result && filesDone_.load() != static_cast<int64_t>(files.size())) {
    result = util::fail(
        util::Error(fmt::format("{} of {} files were not sent",
                                static_cast<int64_t>(files.size()) - filesDone_, files.size())));
  }

  // An interrupted run started no file since; the files still running were let finish or cut.
  if (!result && uploader_.stopRequested()) {
    return util::fail(uploadInterrupted(filesDone_.load(), static_cast<int64_t>(files.size())));
  }
  if (!result) return util::fail(util::errorf("concurrent upload failed: {}", result.error()));
  observer().transferDone(files.size());
  return {};
}

void UploadDriver::fileStored(const UploadFile& file, const FileSlot& slot, int attempts) {
  if (record_.journal != nullptr) record_.journal->fileStored(file);
  ++filesDone_;
  observer().fileDone(file, slot, attempts);
}

util::Status UploadDriver::uploadOne(const UploadFile& file, const UploadTarget& target,
                                     std::function<util::Status()> firstAttempt) {
  if (!firstAttempt) {
    if (uploader_.stopRequested()) return util::fail(util::ErrInterrupted);
    observer().fileStarted(file, FileSlot::concurrent());
  }
  auto attempts = uploadFileWithRetry(file, target, std::move(firstAttempt));
  if (!attempts) {
    // Stopped, not failed for good: what the file got to stays in the journal.
    if (uploader_.stopRequested()) return util::fail(attempts.error());
    // The count is the attempts and one more, as this message has always said.
    auto failure = util::errorf("failed to upload {} after {} retries: {}",
                                util::terminalSafe(file.relativePath),
                                uploader_.limits().maxAttempts + 1, attempts.error());
    observer().fileFailed(file, FileSlot::concurrent(), failure);
    return util::fail(std::move(failure));
  }
  fileStored(file, FileSlot::concurrent(), *attempts);
  return {};
}

util::Result<int> UploadDriver::uploadFileWithRetry(const UploadFile& file,
                                                    const UploadTarget& target,
                                                    std::function<util::Status()> firstAttempt) {
  const int maxAttempts = uploader_.limits().maxAttempts;
  std::optional<util::Error> last;
  // A multipart file's later attempts continue the upload of the earlier ones (and of an earlier
  // run's, when the journal had one).
  MultipartProgress progress = record_.progressOf(file);
  int attempt = 1;
  for (; attempt <= maxAttempts; ++attempt) {
    if (attempt > 1 && uploader_.stopRequested())
      return util::fail(*last);  // no new attempt once interrupted
    if (attempt > 1) {
      auto wait = attempt * uploader_.timeouts().retryBackoff;
      // No attempt starts that its deadline would cut before it began.
      if (std::chrono::steady_clock::now() + wait >= target.deadline) break;
      observer().fileRetry(file, attempt, maxAttempts, wait);
      if (!util::pauseUnlessStopped(wait, [this] { return uploader_.stopRequested(); }))
        return util::fail(*last);  // interrupted during the wait
    }
    auto s = attempt == 1 && firstAttempt ? firstAttempt()
                                          : uploader_.uploadFile(file, target, &progress);
    if (s) return attempt;
    observer().attemptFailed(file, attempt, s.error());
    last = s.error();
  }
  // The attempts made: all of them, or those before the one the deadline left out.
  return util::fail(util::errorf("upload failed after {} attempts for {}: {}", attempt - 1,
                                 util::terminalSafe(file.relativePath), *last));
}

void UploadDriver::displayProgress() const {
  const int64_t ended = filesEnded_.load();
  const int64_t started = filesStarted_.load();
  const int64_t running = started - ended;
  if (running <= 0) return;
  const int64_t waiting = startsEnded_.load() ? 0 : filesTotal_.load() - started;
  observer().poolProgress({ended, filesTotal_.load(), running, waiting});
}

}  // namespace orvak::upload
