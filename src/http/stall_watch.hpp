#pragma once
// Tells a stalled exchange from a slow one: an exchange is stalled once a whole window has
// passed in which fewer than the minimum rate's worth of bytes moved since the count was last
// met. Each time the count is met, a new window starts. Used by both HTTP backends.

#include <chrono>
#include <cstdint>
#include <string>

namespace orvak::http {

class StallWatch {
 public:
  using Clock = std::chrono::steady_clock;

  StallWatch(std::chrono::milliseconds window, int64_t minimumRate, Clock::time_point start);

  // The bytes moved so far (sent and received together); a smaller count than before (a body
  // read again from the start) restarts the count.
  void observe(int64_t total, Clock::time_point now);
  bool stalled(Clock::time_point now) const;
  // When the current window ends if no more bytes move.
  Clock::time_point windowEnd() const { return windowStart_ + window_; }
  // Bytes a window has to move.
  int64_t needed() const { return needed_; }
  // "less than 1 KiB/s for 60s", as a stalled exchange's error says it.
  std::string describe() const;

 private:
  std::chrono::milliseconds window_;
  int64_t rate_;
  int64_t needed_;
  Clock::time_point windowStart_;
  int64_t startCount_ = 0;
  int64_t total_ = 0;
};

}  // namespace orvak::http
