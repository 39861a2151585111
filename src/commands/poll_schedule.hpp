#pragma once
// When polling a build waits and when it gives up: a fixed pause between attempts, and an
// optional limit on the whole wait that also cuts the last pause short.

#include <chrono>
#include <cstdint>

namespace orvak::commands {

class PollSchedule {
 public:
  using Clock = std::chrono::steady_clock;

  // `limit` zero (or less) means no limit; a negative interval means no pause.
  PollSchedule(Clock::time_point start, int64_t intervalSecs, std::chrono::nanoseconds limit);

  bool limited() const { return limited_; }
  // When the limit passes (meaningful only when limited()).
  Clock::time_point deadline() const { return deadline_; }
  // Whether the limit has passed at `now` (never without a limit).
  bool expiredAt(Clock::time_point now) const;
  // The pause before the next attempt when the current one ended at `now`: the interval, but
  // never past the limit.
  std::chrono::nanoseconds pauseAt(Clock::time_point now) const;

 private:
  std::chrono::nanoseconds interval_;
  bool limited_;
  Clock::time_point deadline_;
};

}  // namespace orvak::commands
