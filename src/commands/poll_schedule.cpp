/*
 * Computes the pause between polling attempts and the end of the whole wait from times the caller
 * passes in; it reads no clock itself.
 */
#include "commands/poll_schedule.hpp"

#include <algorithm>

namespace orvak::commands {

namespace {

// At most about 292 years fit in nanoseconds; no pause needs more than a century.
constexpr int64_t kLongestPauseSecs = int64_t{100} * 365 * 24 * 3600;

}  // namespace

// Members are initialised in the order of their declaration, so limited_ must stay declared before
// deadline_, which reads it.
PollSchedule::PollSchedule(Clock::time_point start, int64_t intervalSecs,
                           std::chrono::nanoseconds limit)
    : interval_(std::chrono::seconds(std::clamp<int64_t>(intervalSecs, 0, kLongestPauseSecs))),
      limited_(limit.count() > 0),
      deadline_(limited_ ? start + limit : start) {}

bool PollSchedule::expiredAt(Clock::time_point now) const {
  return limited_ && now >= deadline_;
}

std::chrono::nanoseconds PollSchedule::pauseAt(Clock::time_point now) const {
  if (!limited_) return interval_;
  // Keeps the pause from going negative. Before the deadline the shorter time wins: with a 30 s
  // interval and 12 s left, the pause is 12 s.
  if (now >= deadline_) return std::chrono::nanoseconds(0);
  return std::min(interval_, std::chrono::duration_cast<std::chrono::nanoseconds>(deadline_ - now));
}

}  // namespace orvak::commands
