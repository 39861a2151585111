/*
 * Measures progress in windows: observe() opens a new window once the bytes gained since the last
 * one reach the quota, and stalled() reports a window that ran out short of it. Callers supply the
 * clock readings, and stalled() judges by the last total given to observe().
 */
#include "http/stall_watch.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace orvak::http {

// The quota is rate times window: 1024 bytes/s over 60000 ms needs 61440 bytes. It is at least 1,
// since a quota of 0 could never be missed.
StallWatch::StallWatch(std::chrono::milliseconds window, int64_t minimumRate,
                       Clock::time_point start)
    : window_(std::max(window, std::chrono::milliseconds(1))),
      rate_(std::max<int64_t>(minimumRate, 1)),
      needed_(std::max<int64_t>(rate_ * window_.count() / 1000, 1)),
      windowStart_(start) {}

void StallWatch::observe(int64_t total, Clock::time_point now) {
  // windowStart_ stays as it was, so starting the body again doesn't extend the window.
  if (total < startCount_) startCount_ = total;
  total_ = total;
  if (total_ - startCount_ >= needed_) {
    windowStart_ = now;
    startCount_ = total_;
  }
}

bool StallWatch::stalled(Clock::time_point now) const {
  return now - windowStart_ >= window_ && total_ - startCount_ < needed_;
}

std::string StallWatch::describe() const {
  std::string rate =
      rate_ % 1024 == 0 ? fmt::format("{} KiB/s", rate_ / 1024) : fmt::format("{} bytes/s", rate_);
  std::string span = window_.count() % 1000 == 0 ? fmt::format("{}s", window_.count() / 1000)
                                                 : fmt::format("{}ms", window_.count());
  return fmt::format("less than {} for {}", rate, span);
}

}  // namespace orvak::http
