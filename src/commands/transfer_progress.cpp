/*
 * Computes transfer rates, the time left and running totals from byte counts. currentRate works on
 * a deque that addSample keeps trimmed, while SteadyRate needs only the last sample and two sums.
 * ProgressTally keeps a byte count per file in flight, so a failure or a resumed file can correct
 * the total.
 */
#include "commands/transfer_progress.hpp"

#include <algorithm>
#include <cmath>

#include "logger/file_size.hpp"

namespace orvak::commands {

double currentRate(const std::deque<ProgressSample>& samples, std::chrono::nanoseconds window) {
  if (samples.size() < 2) return 0;
  const ProgressSample& newest = samples.back();
  const auto start = newest.at - window;
  // The newest sample at or before the window's start, else the oldest one.
  auto first = samples.begin();
  // With samples at 0, 2, 4 and 7 s and a window of 5 s, the start is 2 s, so the rate spans 2 to
  // 7 s.
  for (auto it = samples.begin(); it != samples.end() && it->at <= start; ++it) first = it;
  const auto span = std::chrono::duration<double>(newest.at - first->at).count();
  if (span <= 0) return 0;
  return std::max(0.0, static_cast<double>(newest.bytes - first->bytes) / span);
}

void SteadyRate::add(ProgressSample sample) {
  if (!last_) {
    last_ = sample;
    return;
  }
  const double span = std::chrono::duration<double>(sample.at - last_->at).count();
  if (span <= 0) return;  // its bytes count with the next sample a moment later
  const double rate = std::max(0.0, static_cast<double>(sample.bytes - last_->bytes) / span);
  // Both sums fade by the same factor, so their ratio stays a true mean. At a window of 10 s, a
  // first rate of 100 over 10 s gives 63.2 and 0.632, and rate() returns 100.
  const double kept = std::exp(-span / std::chrono::duration<double>(window_).count());
  weighted_ = weighted_ * kept + rate * (1 - kept);
  weight_ = weight_ * kept + (1 - kept);
  last_ = sample;
}

std::string formatRate(double bytesPerSecond) {
  const double rounded =
      std::isfinite(bytesPerSecond) ? std::round(std::max(0.0, bytesPerSecond)) : 0.0;
  // Casting a double beyond the int64_t range is undefined, so the cap sits just below that limit.
  return logger::formatFileSize(rounded >= 9.2e18 ? INT64_MAX : static_cast<int64_t>(rounded)) +
         "/s";
}

double averageRate(int64_t bytes, std::chrono::nanoseconds elapsed) {
  if (bytes <= 0 || elapsed.count() <= 0) return 0;
  return static_cast<double>(bytes) / std::chrono::duration<double>(elapsed).count();
}

// Nothing remaining is tested first, so a finished transfer gives zero even at rate 0.
std::optional<std::chrono::nanoseconds> timeLeft(int64_t remainingBytes, double rate) {
  if (remainingBytes <= 0) return std::chrono::nanoseconds(0);
  if (rate <= 0) return std::nullopt;
  const double seconds = static_cast<double>(remainingBytes) / rate;
  // A trickle would promise more than the clock holds; such a wait is as good as unknown.
  if (!std::isfinite(seconds) || seconds > 1e9) return std::nullopt;
  // At most 1e9 seconds get here, so the product is at most 1e18 and fits.
  return std::chrono::nanoseconds(static_cast<int64_t>(seconds * 1e9));
}

void addSample(std::deque<ProgressSample>& samples, ProgressSample sample,
               std::chrono::nanoseconds window) {
  samples.push_back(sample);
  // With samples at 0, 3 and 6 s, adding one at 9 s drops only the first: 3 s is at or before the
  // start of 4 s.
  const auto start = sample.at - window;
  while (samples.size() > 2 && samples[1].at <= start) samples.pop_front();
}

void ProgressTally::started(int64_t files, int64_t bytes) {
  totals_ = ProgressTotals{};
  totals_.filesTotal = files;
  totals_.bytesTotal = bytes;
  sentByFile_.clear();
  completing_.clear();
}

void ProgressTally::fileStarted(const std::string& path) {
  if (sentByFile_.emplace(path, 0).second) ++totals_.inFlight;
}

void ProgressTally::bytesSent(const std::string& path, int64_t bytes) {
  auto [it, added] = sentByFile_.emplace(path, 0);
  if (added) ++totals_.inFlight;
  it->second += bytes;
  totals_.bytesSent += bytes;
  if (bytes < 0) notCompleting(path);
}

void ProgressTally::fileDone(const std::string& path, int64_t size) {
  auto it = sentByFile_.find(path);
  const int64_t counted = it == sentByFile_.end() ? 0 : it->second;
  // Adds only the difference: a file of 100 bytes with 60 counted adds 40, and one never seen adds
  // all 100.
  totals_.bytesSent += size - counted;
  notCompleting(path);
  if (it != sentByFile_.end()) {
    sentByFile_.erase(it);
    --totals_.inFlight;
  }
  ++totals_.filesDone;
}

void ProgressTally::fileFailed(const std::string& path) {
  notCompleting(path);
  // What was sent of it did not arrive.
  if (auto it = sentByFile_.find(path); it != sentByFile_.end()) {
    totals_.bytesSent -= it->second;
    sentByFile_.erase(it);
    --totals_.inFlight;
  }
  ++totals_.filesFailed;
}

void ProgressTally::fileCompleting(const std::string& path) {
  if (completing_.insert(path).second) ++totals_.completing;
}

void ProgressTally::notCompleting(const std::string& path) {
  // Only a path really erased lowers the count, so calling this twice or for an unknown file does
  // no harm.
  if (completing_.erase(path) > 0) --totals_.completing;
}

}  // namespace orvak::commands
