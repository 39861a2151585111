#include <gtest/gtest.h>

#include "commands/poll_schedule.hpp"

namespace orvak::commands {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;

TEST(PollSchedule, PausesAreCutAtTheLimit) {
  const PollSchedule::Clock::time_point start{};  // the clock's epoch: only differences count
  struct Case {
    int64_t intervalSecs;
    nanoseconds limit;
    nanoseconds elapsed;  // when the attempt ended
    nanoseconds pause;
    bool expired;
  } cases[] = {
      // No limit: the interval, for ever.
      {10, nanoseconds(0), seconds(0), seconds(10), false},
      {10, nanoseconds(0), seconds(1000000), seconds(10), false},
      {0, nanoseconds(0), seconds(5), seconds(0), false},
      {-3, nanoseconds(0), seconds(5), seconds(0), false},
      // A limit far away: the interval.
      {10, seconds(90), seconds(0), seconds(10), false},
      {10, seconds(90), seconds(80), seconds(10), false},
      // Close to the limit: only up to it.
      {10, seconds(90), seconds(85), seconds(5), false},
      {10, milliseconds(300), milliseconds(100), milliseconds(200), false},
      {1, milliseconds(1500), milliseconds(1499), milliseconds(1), false},
      // At or past the limit: no pause, and the limit has passed.
      {10, seconds(90), seconds(90), seconds(0), true},
      {10, seconds(90), seconds(200), seconds(0), true},
      {0, milliseconds(1), milliseconds(1), seconds(0), true},
      // An interval too long for the clock is held to a century.
      {INT64_MAX, nanoseconds(0), seconds(0), seconds(int64_t{100} * 365 * 24 * 3600), false},
  };
  for (const auto& c : cases) {
    PollSchedule schedule(start, c.intervalSecs, c.limit);
    auto now = start + c.elapsed;
    EXPECT_EQ(schedule.pauseAt(now).count(), c.pause.count())
        << c.intervalSecs << "s after " << c.elapsed.count();
    EXPECT_EQ(schedule.expiredAt(now), c.expired) << c.elapsed.count();
    EXPECT_EQ(schedule.limited(), c.limit.count() > 0);
  }
}

}  // namespace
}  // namespace orvak::commands
