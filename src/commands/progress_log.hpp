#pragma once
// The progress line of an upload whose output is a log rather than a terminal (a pipe or a
// file, as in CI): every interval (30 seconds) and once at the end, one line with the bytes
// sent of the total and their share, the rate over the last interval, the time left and the
// files done of the total:
//
//   🔄 Sent 2.9 GB of 8.0 GB (36.6%) at 515.6 MB/s, 10s left, files 1/4
//
// It is a line of the run's summary kind: kept in quiet mode, left out while standard output
// is kept for a JSON document.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "commands/transfer_progress.hpp"
#include "logger/logger.hpp"
#include "upload/observer.hpp"

namespace orvak::commands {

// The line's text, without its marker. The last line of a transfer that ended before every
// file arrived says "stopped" in place of the time left.
std::string progressLogLine(const ProgressTotals& totals, double rate,
                            std::optional<std::chrono::nanoseconds> left, bool last = false);

class ProgressLog final : public upload::UploadObserver {
 public:
  struct Options {
    std::chrono::milliseconds interval{30'000};  // between lines, and the rate's window
    std::function<ProgressClock::time_point()> now = [] { return ProgressClock::now(); };
  };

  ProgressLog(logger::Logger& log, Options options);
  ~ProgressLog() override;
  ProgressLog(const ProgressLog&) = delete;
  ProgressLog& operator=(const ProgressLog&) = delete;

  void transferStarted(const upload::TransferStart& start) override;
  void fileStarted(const upload::UploadFile& file, const upload::FileSlot& slot) override;
  void bytesSent(const upload::UploadFile& file, int64_t bytes) override;
  void fileDone(const upload::UploadFile& file, const upload::FileSlot& slot, int attempt) override;
  void fileFailed(const upload::UploadFile& file, const upload::FileSlot& slot,
                  const util::Error& error) override;
  void transferDone(size_t files) override;

  // Prints the last line (once, and only after a transfer began) and stops the timer; called by
  // the destructor too, so a failed transfer still ends with where it stopped.
  void finish();

 private:
  void timerLoop();
  // Takes a sample of the bytes sent; under mu_.
  void sampleLocked();
  // The line as things stand; under mu_.
  std::string lineLocked(bool last) const;

  logger::Logger& log_;
  Options options_;
  mutable std::mutex mu_;  // guards everything below
  std::condition_variable wake_;
  ProgressTally tally_;
  std::deque<ProgressSample> samples_;
  bool started_ = false;
  bool stopping_ = false;
  std::thread timer_;
};

}  // namespace orvak::commands
