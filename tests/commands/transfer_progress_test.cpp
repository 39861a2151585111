#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "commands/live_progress.hpp"
#include "commands/transfer_progress.hpp"

namespace orvak::commands {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;

constexpr int64_t kMiB = 1024 * 1024;

// Samples every `step` from the epoch with the cumulative byte counts given, pruned as the
// live display prunes them.
std::deque<ProgressSample> sampled(milliseconds step, std::initializer_list<int64_t> bytes) {
  std::deque<ProgressSample> samples;
  ProgressClock::time_point at{};
  for (int64_t b : bytes) {
    addSample(samples, {at, b});
    at += step;
  }
  return samples;
}

TEST(TransferRate, MovingAverageOverTheLastSecondsAndTimeLeft) {
  struct Case {
    const char* name;
    std::deque<ProgressSample> samples;
    int64_t total;
    double rate;  // bytes per second
    std::optional<nanoseconds> left;
  } cases[] = {
      {"no sample yet", {}, 100 * kMiB, 0, std::nullopt},
      {"one sample", sampled(seconds(1), {0}), 100 * kMiB, 0, std::nullopt},
      {"steady 10 MiB/s", sampled(seconds(1), {0, 10 * kMiB, 20 * kMiB, 30 * kMiB}), 100 * kMiB,
       10.0 * kMiB, seconds(7)},
      // Only the last five seconds count: an early burst is forgotten.
      {"burst then steady",
       sampled(seconds(1),
               {0, 90 * kMiB, 91 * kMiB, 92 * kMiB, 93 * kMiB, 94 * kMiB, 95 * kMiB, 96 * kMiB}),
       100 * kMiB, 1.0 * kMiB, seconds(4)},
      // A stall as long as the window brings the rate to nothing and the time left to unknown.
      {"burst then stall",
       sampled(seconds(1), {0, 50 * kMiB, 50 * kMiB, 50 * kMiB, 50 * kMiB, 50 * kMiB, 50 * kMiB}),
       100 * kMiB, 0, std::nullopt},
      // Half a stall halves the rate.
      {"burst then short stall",
       sampled(milliseconds(500), {0, 10 * kMiB, 20 * kMiB, 30 * kMiB, 40 * kMiB, 50 * kMiB,
                                   50 * kMiB, 50 * kMiB, 50 * kMiB, 50 * kMiB, 50 * kMiB}),
       100 * kMiB, 10.0 * kMiB, seconds(5)},
      {"zero bytes to send", sampled(seconds(1), {0, 0, 0}), 0, 0, nanoseconds(0)},
      {"done", sampled(seconds(1), {0, 60 * kMiB, 100 * kMiB}), 100 * kMiB, 50.0 * kMiB,
       nanoseconds(0)},
      {"samples at one instant", sampled(milliseconds(0), {0, 5 * kMiB}), 10 * kMiB, 0,
       std::nullopt},
  };
  for (const auto& c : cases) {
    const double rate = currentRate(c.samples);
    EXPECT_NEAR(rate, c.rate, 1.0) << c.name;
    const int64_t sent = c.samples.empty() ? 0 : c.samples.back().bytes;
    auto left = timeLeft(c.total - sent, rate);
    ASSERT_EQ(left.has_value(), c.left.has_value()) << c.name;
    if (left) {
      EXPECT_NEAR(std::chrono::duration<double>(*left).count(),
                  std::chrono::duration<double>(*c.left).count(), 0.01)
          << c.name;
    }
  }
}

TEST(TransferRate, KeepsOnlyTheSamplesTheWindowNeeds) {
  std::deque<ProgressSample> samples;
  ProgressClock::time_point at{};
  for (int i = 0; i < 1000; ++i) addSample(samples, {at + milliseconds(250) * i, i * kMiB});
  // Five seconds of quarter-second samples, and the one at the window's start.
  EXPECT_EQ(samples.size(), 21u);
  EXPECT_NEAR(currentRate(samples), 4.0 * kMiB, 1.0);
}

// The live block's rate: bytes as the engine reports them, sampled four times a second.
struct SteadyRun {
  SteadyRate rate;
  ProgressClock::time_point at{};
  int64_t bytes = 0;
  // Moves the clock a quarter second, with `sent` more bytes by then.
  double step(int64_t sent) {
    at += milliseconds(250);
    bytes += sent;
    rate.add({at, bytes});
    return rate.rate();
  }
};

TEST(SteadyTransferRate, HoldsStillOverBurstsFollowsStallsAndNeverGoesBelowZero) {
  {
    SCOPED_TRACE("a steady transfer shows its rate from the second sample on");
    SteadyRun run;
    EXPECT_EQ(run.rate.rate(), 0);
    run.rate.add({run.at, 0});
    EXPECT_EQ(run.rate.rate(), 0);
    for (int i = 0; i < 200; ++i) EXPECT_NEAR(run.step(kMiB / 4), 1.0 * kMiB, 1.0) << i;
  }
  {
    // Small files arrive whole: 2 MiB in one quarter second of every two. Past the first
    // seconds the rate stays near the mean of 1 MiB/s, where a rate over the last seconds
    // swings with every file.
    SCOPED_TRACE("bursts of small files");
    SteadyRun run;
    run.rate.add({run.at, 0});
    double low = 1e18, high = 0;
    for (int i = 1; i <= 240; ++i) {
      const double rate = run.step(i % 8 == 0 ? 2 * kMiB : 0);
      if (i > 80) {
        low = std::min(low, rate);
        high = std::max(high, rate);
      }
    }
    EXPECT_GT(low, 0.85 * kMiB);
    EXPECT_LT(high, 1.15 * kMiB);
  }
  {
    SCOPED_TRACE("a stall fades the rate by e every ten seconds; bytes taken back count as none");
    SteadyRun run;
    run.rate.add({run.at, 0});
    for (int i = 0; i < 400; ++i) run.step(10 * kMiB / 4);
    for (int i = 0; i < 40; ++i) run.step(0);
    EXPECT_NEAR(run.rate.rate(), 10.0 * kMiB * std::exp(-1.0), 0.01 * kMiB);
    EXPECT_GE(run.step(-50 * kMiB), 0);
    // From the taken-back count on, the bytes sent again count as they come.
    const double before = run.rate.rate();
    EXPECT_GT(run.step(kMiB), before);
  }
  {
    SCOPED_TRACE("samples at one instant");
    SteadyRate rate;
    rate.add({ProgressClock::time_point{}, 0});
    rate.add({ProgressClock::time_point{}, 5 * kMiB});
    EXPECT_EQ(rate.rate(), 0);
  }
}

TEST(TransferRate, TextInTheUnitsOfFileSizes) {
  struct Case {
    double rate;
    const char* text;
  } cases[] = {
      {0, "0 B/s"},
      {-5, "0 B/s"},
      {1023.4, "1023 B/s"},
      {212.4 * kMiB, "212.4 MB/s"},
      {1.5 * 1024 * kMiB, "1.5 GB/s"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatRate(c.rate), c.text) << c.rate;

  // The summary's average: the bytes over the transfer's time.
  EXPECT_EQ(formatRate(averageRate(424 * kMiB, seconds(2))), "212.0 MB/s");
  EXPECT_EQ(formatRate(averageRate(15, nanoseconds(0))), "0 B/s");
  EXPECT_EQ(formatRate(averageRate(0, seconds(3))), "0 B/s");
}

TEST(TransferTally, CountsBytesFilesInFlightAndRetriesFromTheEvents) {
  ProgressTally tally;
  tally.started(3, 300);
  tally.fileStarted("G/a");
  tally.fileStarted("G/b");
  EXPECT_EQ(tally.totals().inFlight, 2);
  tally.bytesSent("G/a", 60);
  tally.bytesSent("G/b", 40);
  // A failed try takes its bytes back, and the file is tried again.
  tally.bytesSent("G/b", -40);
  tally.retried();
  tally.bytesSent("G/b", 100);
  tally.fileDone("G/b", 100);
  EXPECT_EQ(tally.totals().bytesSent, 160);
  EXPECT_EQ(tally.totals().inFlight, 1);
  // A resumed file sends only its missing parts; once it arrives it counts whole.
  tally.bytesSent("G/a", 20);
  tally.fileDone("G/a", 100);
  tally.fileStarted("G/c");
  tally.bytesSent("G/c", 30);
  tally.fileFailed("G/c");

  const ProgressTotals& t = tally.totals();
  EXPECT_EQ(t.bytesTotal, 300);
  EXPECT_EQ(t.bytesSent, 200);  // the failed file's bytes did not arrive
  EXPECT_EQ(t.filesTotal, 3);
  EXPECT_EQ(t.filesDone, 2);
  EXPECT_EQ(t.filesFailed, 1);
  EXPECT_EQ(t.inFlight, 0);
  EXPECT_EQ(t.retries, 1);
}

TEST(TransferTally, AMultipartFileIsCompletingUntilItIsDoneFailsOrItsTryIsTakenBack) {
  ProgressTally tally;
  tally.started(4, 400);
  for (const char* path : {"G/a", "G/b", "G/c", "G/d"}) {
    tally.fileStarted(path);
    tally.bytesSent(path, 100);
    tally.fileCompleting(path);
  }
  tally.fileCompleting("G/a");  // told twice, counted once
  EXPECT_EQ(tally.totals().completing, 4);
  tally.fileDone("G/a", 100);
  EXPECT_EQ(tally.totals().completing, 3);
  tally.attemptFailed("G/b");
  EXPECT_EQ(tally.totals().completing, 2);
  tally.bytesSent("G/c", -100);
  EXPECT_EQ(tally.totals().completing, 1);
  tally.fileFailed("G/d");
  EXPECT_EQ(tally.totals().completing, 0);
  tally.fileCompleting("G/b");
  tally.started(1, 10);
  EXPECT_EQ(tally.totals().completing, 0);
}

TEST(ProgressBlockRows, FitTheWindowAndShowEveryFigure) {
  ProgressView view;
  view.totals = {4 * 1024 * kMiB, 1024 * kMiB, 5000, 1204, 0, 32, 3};
  view.rate = 212.4 * kMiB;
  view.timeLeft = seconds(15);
  for (int width : {20, 40, 80, 200}) {
    auto rows = progressRows(view, width);
    ASSERT_EQ(rows.size(), 2u);
    for (const auto& row : rows) EXPECT_LT(row.width(), width) << row.plain();
  }
  auto rows = progressRows(view, 100);
  EXPECT_EQ(rows[0].plain(),
            "Uploading [██████████░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░]  25.0%  1.0 GB of 4.0 GB");
  EXPECT_EQ(rows[1].plain(), "212.4 MB/s  ETA 15s  files 1204/5000  in flight 32  retries 3");

  // Nothing moving: no time left to promise; failures are counted.
  view.rate = 0;
  view.timeLeft.reset();
  view.totals.filesFailed = 2;
  EXPECT_EQ(progressRows(view, 100)[1].plain(),
            "0 B/s  ETA --  files 1204/5000  in flight 32  retries 3  failed 2");

  // Files being completed while others still send are counted; once every byte is sent, the
  // rate and time left give way to the completion the platform is working on.
  view.totals.filesFailed = 0;
  view.totals.completing = 2;
  view.rate = 212.4 * kMiB;
  view.timeLeft = seconds(15);
  EXPECT_EQ(progressRows(view, 100)[1].plain(),
            "212.4 MB/s  ETA 15s  files 1204/5000  in flight 32  completing 2  retries 3");
  view.totals.bytesSent = view.totals.bytesTotal;
  view.totals.filesDone = 4999;
  view.totals.inFlight = 1;
  view.totals.completing = 1;
  view.rate = 0;
  view.timeLeft = seconds(0);
  rows = progressRows(view, 100);
  EXPECT_EQ(rows[0].plain(),
            "Uploading [████████████████████████████████████████] 100.0%  4.0 GB of 4.0 GB");
  EXPECT_EQ(rows[1].plain(), "completing  files 4999/5000  in flight 1  retries 3");

  // Empty files only: the files give the share done.
  ProgressView empty;
  empty.totals = {0, 0, 4, 1, 0, 1, 0};
  EXPECT_NE(progressRows(empty, 100)[0].plain().find(" 25.0%  0 B of 0 B"), std::string::npos);
}

}  // namespace
}  // namespace orvak::commands
