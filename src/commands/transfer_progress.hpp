#pragma once
// Where a transfer stands, for people: the totals the upload engine's events add up to (bytes
// sent of the total, files done of the total, files in flight and being completed, retries) and,
// from timestamped samples of the bytes sent, the rate (over a window of the last seconds, or
// exponentially weighted for a steady figure) and the time left. Plain values and pure
// functions; the displays own the locking.

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace orvak::commands {

using ProgressClock = std::chrono::steady_clock;

// The bytes sent so far at a moment.
struct ProgressSample {
  ProgressClock::time_point at;
  int64_t bytes = 0;
};

// The span the current rate is averaged over.
inline constexpr std::chrono::seconds kRateWindow{5};

// Bytes per second over the samples of the last `window` before the newest sample: the bytes
// between the oldest sample of that span and the newest, over the time between them. 0 with
// fewer than two samples or no time between them. Samples are in time order.
double currentRate(const std::deque<ProgressSample>& samples,
                   std::chrono::nanoseconds window = kRateWindow);

// The span that weighs most in the steady rate of the live block: long enough that the bursts
// of many small files and the pauses between parts do not make it swing.
inline constexpr std::chrono::seconds kSteadyRateWindow{10};

// A rate exponentially weighted over time: the rate between two samples counts with a weight
// that falls by e for every `window` it lies back, so old bursts fade smoothly instead of
// dropping out of a window at once. From the first samples on it is the weighted mean of what
// was seen (no slow climb from zero).
class SteadyRate {
 public:
  explicit SteadyRate(std::chrono::nanoseconds window = kSteadyRateWindow) : window_(window) {}
  // The bytes sent at a moment, no earlier than the last sample's.
  void add(ProgressSample sample);
  // Bytes per second; 0 before two samples a moment apart.
  double rate() const { return weight_ > 0 ? weighted_ / weight_ : 0; }

 private:
  std::chrono::nanoseconds window_;
  std::optional<ProgressSample> last_;
  double weighted_ = 0;  // the rates seen, each with its weight
  double weight_ = 0;    // the sum of the weights
};

// A rate for people, in the units of the file sizes: "212.4 MB/s", "0 B/s".
std::string formatRate(double bytesPerSecond);

// Bytes per second of a transfer that took `elapsed`; 0 without bytes or time.
double averageRate(int64_t bytes, std::chrono::nanoseconds elapsed);

// The time left at a rate (bytes per second): none when bytes remain and nothing moves, zero
// when nothing remains.
std::optional<std::chrono::nanoseconds> timeLeft(int64_t remainingBytes, double rate);

// Adds a sample and drops those the rate no longer needs (older than the window before it,
// keeping one at or before the window's start so a stall still spans it).
void addSample(std::deque<ProgressSample>& samples, ProgressSample sample,
               std::chrono::nanoseconds window = kRateWindow);

// The totals of a transfer so far.
struct ProgressTotals {
  int64_t bytesTotal = 0;
  int64_t bytesSent = 0;
  int64_t filesTotal = 0;
  int64_t filesDone = 0;
  int64_t filesFailed = 0;
  int64_t inFlight = 0;
  int64_t retries = 0;     // tries of a part or a file made again
  int64_t completing = 0;  // multipart files whose parts are all sent, waiting for completion
};

// The totals, kept up to date from the engine's events (not thread-safe).
class ProgressTally {
 public:
  void started(int64_t files, int64_t bytes);
  void fileStarted(const std::string& path);
  // Bytes the transport handed on; a negative count takes back those of a failed try.
  void bytesSent(const std::string& path, int64_t bytes);
  // A file arrived whole: whatever of it was not counted (parts sent by an earlier run that
  // this one resumed) counts now.
  void fileDone(const std::string& path, int64_t size);
  // A file failed for good: its bytes no longer count as sent.
  void fileFailed(const std::string& path);
  // Every part of a multipart file is sent and the platform asked to complete it; until the file
  // is done, fails or its try is taken back.
  void fileCompleting(const std::string& path);
  // An attempt of the file failed; another may follow.
  void attemptFailed(const std::string& path) { notCompleting(path); }
  void retried() { ++totals_.retries; }

  const ProgressTotals& totals() const { return totals_; }

 private:
  void notCompleting(const std::string& path);

  ProgressTotals totals_;
  std::unordered_map<std::string, int64_t> sentByFile_;  // files in flight
  std::unordered_set<std::string> completing_;
};

}  // namespace orvak::commands
