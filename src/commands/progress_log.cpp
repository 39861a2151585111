/*
 * Turns the events of an upload into a log line at each interval and a last one at the end. The
 * observer calls update a tally under mu_, while a timer thread samples the bytes sent ten times
 * per interval and prints on every tenth sample. transferStarted() takes the first sample and
 * starts that thread; finish(), reached from transferDone() or the destructor, stops and joins it
 * before it prints the last line.
 */
#include "commands/progress_log.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "logger/file_size.hpp"
#include "util/text.hpp"

namespace orvak::commands {
namespace {

// Samples per interval: the rate's window then ends within a tenth of an interval of the line.
constexpr int kSamplesPerLine = 10;

// With no bytes to send, as when every file is empty, the share counts files: 1 of 4 done gives
// 25%, and no files at all gives 100%.
double percentOf(const ProgressTotals& t) {
  if (t.bytesTotal <= 0) return t.filesTotal > 0 ? 100.0 * t.filesDone / t.filesTotal : 100.0;
  return std::clamp(100.0 * static_cast<double>(t.bytesSent) / static_cast<double>(t.bytesTotal),
                    0.0, 100.0);
}

}  // namespace

std::string progressLogLine(const ProgressTotals& t, double rate,
                            std::optional<std::chrono::nanoseconds> left, bool last) {
  std::string remaining = "time left unknown";
  // On the last line a missing file outranks a known time left, since nothing more will be sent.
  if (last && t.filesDone < t.filesTotal) {
    remaining = "stopped";
  } else if (left) {
    remaining = util::formatDuration(util::roundToSeconds(*left)) + " left";
  }
  // The total must not be negative here, because std::clamp needs its lower bound to be no greater
  // than the upper one.
  std::string line =
      fmt::format("Sent {} of {} ({:.1f}%) at {}, {}, files {}/{}",
                  logger::formatFileSize(std::clamp<int64_t>(t.bytesSent, 0, t.bytesTotal)),
                  logger::formatFileSize(t.bytesTotal), percentOf(t), formatRate(rate), remaining,
                  t.filesDone, t.filesTotal);
  if (t.filesFailed > 0) line += fmt::format(", {} failed", t.filesFailed);
  return line;
}

ProgressLog::ProgressLog(logger::Logger& log, Options options)
    : log_(log), options_(std::move(options)) {}

ProgressLog::~ProgressLog() {
  finish();
}

void ProgressLog::transferStarted(const upload::TransferStart& start) {
  {
    std::lock_guard lock(mu_);
    // A repeated start must stop here: assigning a new thread to timer_ while the first is still
    // joinable would terminate the program.
    if (started_) return;
    started_ = true;
    tally_.started(static_cast<int64_t>(start.files), start.bytes);
    sampleLocked();
  }
  if (options_.interval.count() > 0) timer_ = std::thread([this] { timerLoop(); });
}

void ProgressLog::fileStarted(const upload::UploadFile& file, const upload::FileSlot&) {
  std::lock_guard lock(mu_);
  tally_.fileStarted(file.relativePath);
}

void ProgressLog::bytesSent(const upload::UploadFile& file, int64_t bytes) {
  std::lock_guard lock(mu_);
  tally_.bytesSent(file.relativePath, bytes);
}

void ProgressLog::fileDone(const upload::UploadFile& file, const upload::FileSlot&, int) {
  std::lock_guard lock(mu_);
  tally_.fileDone(file.relativePath, file.size);
}

void ProgressLog::fileFailed(const upload::UploadFile& file, const upload::FileSlot&,
                             const util::Error&) {
  std::lock_guard lock(mu_);
  tally_.fileFailed(file.relativePath);
}

void ProgressLog::transferDone(size_t) {
  finish();
}

void ProgressLog::finish() {
  std::string line;
  {
    std::lock_guard lock(mu_);
    // Testing and setting the flag under one lock lets a single call through, so the destructor
    // prints nothing more after transferDone().
    if (!started_ || stopping_) return;
    stopping_ = true;
  }
  // mu_ is free again by now, and has to be: timerLoop() needs it to see stopping_ and return, so
  // joining with it held would deadlock.
  wake_.notify_all();
  if (timer_.joinable()) timer_.join();
  {
    std::lock_guard lock(mu_);
    sampleLocked();
    line = lineLocked(/*last=*/true);
  }
  log_.summary(logger::Level::Progress, "{}", line);
}

void ProgressLog::timerLoop() {
  // An interval of 30 s gives steps of 3 s. The floor matters below 10 ms, where the division
  // gives zero and the loop would spin.
  const auto step = std::max(options_.interval / kSamplesPerLine, std::chrono::milliseconds(1));
  std::unique_lock lock(mu_);
  for (int n = 1; !stopping_; ++n) {
    wake_.wait_for(lock, step, [this] { return stopping_; });
    if (stopping_) break;
    sampleLocked();
    if (n % kSamplesPerLine != 0) continue;
    std::string line = lineLocked(/*last=*/false);
    // Printing happens without the lock, so slow output doesn't hold up the upload's threads in
    // the observer calls, which need mu_.
    lock.unlock();
    log_.summary(logger::Level::Progress, "{}", line);
    lock.lock();
  }
}

void ProgressLog::sampleLocked() {
  addSample(samples_, {options_.now(), tally_.totals().bytesSent}, options_.interval);
}

std::string ProgressLog::lineLocked(bool last) const {
  const ProgressTotals& t = tally_.totals();
  const double rate = currentRate(samples_, options_.interval);
  return progressLogLine(t, rate, timeLeft(t.bytesTotal - t.bytesSent, rate), last);
}

}  // namespace orvak::commands
