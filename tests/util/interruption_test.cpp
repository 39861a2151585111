/*
 * Checks the two stages of an interruption: raise sets stopping and the exit code at once, and cut
 * follows when the grace has passed while the watch still exists.
 */
#include <thread>

#include <gtest/gtest.h>

#include "util/interruption.hpp"

namespace orvak::util {
namespace {

void waitUntil(const std::atomic<bool>& flag) {
  while (!flag) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

TEST(InterruptionWatch, TheFirstInterruptionStopsStartsAtOnceAndCutsAfterTheGrace) {
  Interruption state;
  {
    InterruptionWatch watch(state, std::chrono::milliseconds(20));
    EXPECT_FALSE(state.stopping);
    watch.raise(143);
    EXPECT_TRUE(state.stopping);
    EXPECT_EQ(state.exitCode, 143);
    watch.raise(130);  // a later one changes nothing
    EXPECT_EQ(state.exitCode, 143);
    waitUntil(state.cut);
  }
  EXPECT_TRUE(state.cut);
}

// With a grace of an hour, leaving the scope must end the wait early and leave cut unset; a watch
// never raised changes nothing.
TEST(InterruptionWatch, ARunThatEndsWithinTheGraceIsNeverCut) {
  Interruption state;
  {
    InterruptionWatch watch(state, std::chrono::hours(1));
    watch.raise(130);
  }
  EXPECT_TRUE(state.stopping);
  EXPECT_FALSE(state.cut);
  Interruption quiet;
  { InterruptionWatch watch(quiet, std::chrono::milliseconds(1)); }
  EXPECT_FALSE(quiet.stopping);
  EXPECT_FALSE(quiet.cut);
  EXPECT_EQ(quiet.exitCode, 0);
}

}  // namespace
}  // namespace orvak::util
