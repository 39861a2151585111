/*
 * Sends real signals to the test process while a watch exists and checks the resulting state, then
 * that SIGINT has its former handler back.
 */
#include <signal.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "util/interruption.hpp"

namespace orvak::util {
namespace {

TEST(InterruptionSignals, EachSignalStopsTheRunWithItsExitCode) {
  struct Case {
    int signal;
    int exitCode;
  };
  struct sigaction before {};
  sigaction(SIGINT, nullptr, &before);
  // The exit codes are 128 plus the signal number: SIGINT is 2, giving 130.
  for (const Case& c : {Case{SIGINT, 130}, Case{SIGTERM, 143}, Case{SIGHUP, 129}}) {
    SCOPED_TRACE(c.signal);
    Interruption state;
    {
      // The long grace keeps cut unset throughout.
      InterruptionWatch watch(state, std::chrono::hours(1));
      kill(getpid(), c.signal);
      while (!state.stopping) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(state.exitCode, c.exitCode);
    EXPECT_FALSE(state.cut);
  }
  // Without a watch the signal has its former handler again.
  struct sigaction after {};
  sigaction(SIGINT, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

}  // namespace
}  // namespace orvak::util
