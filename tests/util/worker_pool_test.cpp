#include "util/worker_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvak::util {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A deadline no test reaches.
Clock::time_point later() {
  return Clock::now() + 1h;
}

// Polls a condition that another thread makes true; false after 5 s.
bool eventually(const std::function<bool()>& condition) {
  for (auto end = Clock::now() + 5s; Clock::now() < end;) {
    if (condition()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return condition();
}

// A gate tasks wait at until the test opens it; never blocks longer than 5 s, so a faulty pool
// fails a test instead of hanging it.
class Gate {
 public:
  void open() {
    std::lock_guard lock(mu_);
    open_ = true;
    cv_.notify_all();
  }
  bool pass() {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, 5s, [this] { return open_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

// Records the order in which tasks ran.
class Trace {
 public:
  void add(int id) {
    std::lock_guard lock(mu_);
    ids_.push_back(id);
  }
  std::vector<int> ids() {
    std::lock_guard lock(mu_);
    return ids_;
  }

 private:
  std::mutex mu_;
  std::vector<int> ids_;
};

Status ok() {
  return {};
}

TEST(WorkerPool, OneWorkerRunsTasksInSubmissionOrder) {
  WorkerPool pool(1, later());
  TaskGroup group = pool.makeGroup();
  Gate gate;
  Trace trace;
  // The first task holds the only worker, so the others all queue up behind it.
  group.submit([&] {
    gate.pass();
    trace.add(0);
    return ok();
  });
  for (int i = 1; i < 20; ++i) group.submit([&trace, i] { return trace.add(i), ok(); });
  ASSERT_TRUE(eventually([&] { return pool.waitingTasks() == 19; }));
  gate.open();
  ASSERT_TRUE(group.wait());
  std::vector<int> want(20);
  for (int i = 0; i < 20; ++i) want[i] = i;
  EXPECT_EQ(trace.ids(), want);
}

TEST(WorkerPool, RunsUpToMaxWorkersAtOnceAndNeverMore) {
  for (size_t maxWorkers : {1, 3, 8}) {
    SCOPED_TRACE(maxWorkers);
    WorkerPool pool(maxWorkers, later());
    TaskGroup group = pool.makeGroup();
    std::atomic<size_t> inFlight{0}, maxSeen{0}, arrived{0};
    std::atomic<bool> allArrived{true};
    std::atomic<bool> countersOverMax{false};
    for (int i = 0; i < 40; ++i) {
      group.submit([&] {
        size_t now = ++inFlight;
        for (size_t seen = maxSeen; now > seen && !maxSeen.compare_exchange_weak(seen, now);) {
        }
        if (pool.runningWorkers() > static_cast<int64_t>(maxWorkers)) countersOverMax = true;
        // The first maxWorkers tasks only go on once all of them run at the same time.
        if (++arrived <= maxWorkers && !eventually([&] { return arrived >= maxWorkers; })) {
          allArrived = false;
        }
        std::this_thread::yield();
        --inFlight;
        return ok();
      });
    }
    ASSERT_TRUE(group.wait());
    EXPECT_TRUE(allArrived) << "fewer than maxWorkers tasks ran at once";
    EXPECT_EQ(maxSeen.load(), maxWorkers);
    EXPECT_FALSE(countersOverMax);
    EXPECT_EQ(pool.completedTasks(), 40);
  }
}

TEST(WorkerPool, FirstFailureDropsQueuedTasksOfItsGroupWhileStartedOnesFinish) {
  WorkerPool pool(2, later());
  TaskGroup failing = pool.makeGroup();
  Gate gate;
  Trace trace;
  std::atomic<bool> slowEnded{false};
  failing.submit([&] {  // starts, and finishes after the failure
    gate.pass();
    slowEnded = true;
    return ok();
  });
  failing.submit([&] {  // fails once the 8 tasks below are queued
    eventually([&] { return pool.waitingTasks() == 8; });
    return Status(fail(Error("boom")));
  });
  for (int i = 0; i < 8; ++i) failing.submit([&trace, i] { return trace.add(i), ok(); });

  // The failure drops the 8 queued tasks; the slow one still runs.
  ASSERT_TRUE(eventually([&] { return pool.completedTasks() == 9; }));
  EXPECT_EQ(pool.waitingTasks(), 0);
  EXPECT_EQ(pool.runningWorkers(), 1);
  failing.submit([&trace] { return trace.add(100), ok(); });  // after the failure: dropped too

  // Another group of the same pool is not affected.
  TaskGroup other = pool.makeGroup();
  other.submit([&trace] { return trace.add(200), ok(); });
  EXPECT_TRUE(other.wait());

  gate.open();
  Status result = failing.wait();
  EXPECT_TRUE(slowEnded) << "Wait returned before a started task ended";
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "boom");
  EXPECT_EQ(trace.ids(), std::vector<int>{200});
  EXPECT_EQ(pool.submittedTasks(), 12);
  EXPECT_EQ(pool.completedTasks(), 12);
}

TEST(WorkerPool, WaitReturnsTheEarliestFailureNotTheFirstSubmittedOrTheLast) {
  // Two tasks run at once and both fail; `firstToFail` picks the one that fails first.
  for (int firstToFail : {0, 1}) {
    SCOPED_TRACE(firstToFail);
    WorkerPool pool(2, later());
    TaskGroup group = pool.makeGroup();
    Gate gate;
    std::atomic<int> started{0};
    for (int i = 0; i < 2; ++i) {
      group.submit([&, i] {
        ++started;
        eventually([&] { return started == 2; });  // neither fails before both have started
        if (i != firstToFail) gate.pass();
        return Status(fail(Error(i == firstToFail ? "early" : "late")));
      });
    }
    ASSERT_TRUE(eventually([&] { return pool.completedTasks() == 1; }));
    gate.open();
    Status result = group.wait();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "early");
  }
}

TEST(WorkerPool, TaskThatThrowsFailsTheGroupAndTheWorkerLivesOn) {
  WorkerPool pool(1, later());
  TaskGroup throwing = pool.makeGroup();
  throwing.submit([]() -> Status { throw std::runtime_error("bad index"); });
  Status result = throwing.wait();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "task failed: bad index");

  TaskGroup next = pool.makeGroup();
  std::atomic<bool> ran{false};
  next.submit([&] { return ran = true, ok(); });
  EXPECT_TRUE(next.wait());
  EXPECT_TRUE(ran);
}

TEST(WorkerPool, PassedDeadlineStartsNothing) {
  WorkerPool pool(4, Clock::now() - 1ms);
  TaskGroup group = pool.makeGroup();
  std::atomic<int> ran{0};
  for (int i = 0; i < 5; ++i) group.submit([&] { return ++ran, ok(); });
  Status result = group.wait();
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().is(ErrDeadlineExceeded));
  EXPECT_EQ(result.error().message(), "context deadline exceeded");
  EXPECT_EQ(ran.load(), 0);
  EXPECT_EQ(pool.submittedTasks(), 5);
  EXPECT_EQ(pool.completedTasks(), 5);
  EXPECT_EQ(pool.waitingTasks(), 0);
}

TEST(WorkerPool, WorkerFreedAfterTheDeadlineStartsNoQueuedTask) {
  auto deadline = Clock::now() + 100ms;
  WorkerPool pool(1, deadline);
  TaskGroup group = pool.makeGroup();
  std::atomic<int> lateRan{0};
  group.submit([&] {  // ends only after the deadline
    std::this_thread::sleep_until(deadline + 1ms);
    return ok();
  });
  for (int i = 0; i < 3; ++i) group.submit([&] { return ++lateRan, ok(); });
  // No Wait yet: the freed worker itself must drop the queue.
  ASSERT_TRUE(eventually([&] { return pool.completedTasks() == 4; }));
  EXPECT_EQ(lateRan.load(), 0);
  EXPECT_EQ(pool.waitingTasks(), 0);
  Status result = group.wait();
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().is(ErrDeadlineExceeded));
}

TEST(WorkerPool, WaitAfterTheDeadlineDoesNotWaitForTasksThatCannotStart) {
  // Long enough for the worker to take the first task on a loaded machine (with 200 ms it once
  // did not, and a task can't start after the deadline); the queued group waits all of it.
  auto deadline = Clock::now() + 600ms;
  WorkerPool pool(1, deadline);
  Gate gate;
  std::atomic<bool> longEnded{false};
  std::atomic<int> lateRan{0};

  // The long task holds the only worker past the deadline; its group succeeds.
  TaskGroup running = pool.makeGroup();
  running.submit([&] {
    gate.pass();
    longEnded = true;
    return ok();
  });
  ASSERT_TRUE(eventually([&] { return pool.runningWorkers() == 1; }));

  // The queued group's tasks can no longer start, so its Wait returns at the deadline without
  // waiting for the other group's task.
  TaskGroup queued = pool.makeGroup();
  for (int i = 0; i < 3; ++i) queued.submit([&] { return ++lateRan, ok(); });
  Status result = queued.wait();
  EXPECT_TRUE(Clock::now() >= deadline);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().is(ErrDeadlineExceeded));
  EXPECT_FALSE(longEnded);
  EXPECT_EQ(pool.waitingTasks(), 0);
  EXPECT_EQ(pool.completedTasks(), 3);

  gate.open();
  EXPECT_TRUE(running.wait());
  EXPECT_TRUE(longEnded);
  EXPECT_EQ(lateRan.load(), 0);
}

TEST(WorkerPool, CountersMidRunAndAtRest) {
  WorkerPool pool(2, later());
  EXPECT_EQ(pool.runningWorkers(), 0);
  EXPECT_EQ(pool.submittedTasks(), 0);
  TaskGroup group = pool.makeGroup();
  Gate gate;
  for (int i = 0; i < 5; ++i) group.submit([&] { return gate.pass(), ok(); });

  ASSERT_TRUE(eventually([&] { return pool.runningWorkers() == 2; }));
  EXPECT_EQ(pool.submittedTasks(), 5);
  EXPECT_EQ(pool.waitingTasks(), 3);
  EXPECT_EQ(pool.completedTasks(), 0);

  gate.open();
  ASSERT_TRUE(group.wait());
  EXPECT_EQ(pool.runningWorkers(), 0);
  EXPECT_EQ(pool.submittedTasks(), 5);
  EXPECT_EQ(pool.waitingTasks(), 0);
  EXPECT_EQ(pool.completedTasks(), 5);
}

TEST(WorkerPool, StopAndWaitDropsQueuedTasksWaitsForRunningOnesAndIsIdempotent) {
  WorkerPool pool(1, later());
  TaskGroup group = pool.makeGroup();
  Gate gate;
  std::atomic<bool> runningEnded{false}, queuedRan{false};
  group.submit([&] {
    gate.pass();
    runningEnded = true;
    return ok();
  });
  group.submit([&] { return queuedRan = true, ok(); });
  ASSERT_TRUE(eventually([&] { return pool.runningWorkers() == 1; }));

  auto stopped = std::async(std::launch::async, [&] { pool.stopAndWait(); });
  ASSERT_TRUE(eventually([&] { return pool.waitingTasks() == 0; }));  // the stop has begun
  EXPECT_EQ(stopped.wait_for(20ms), std::future_status::timeout);     // the task still runs
  gate.open();
  stopped.get();
  EXPECT_TRUE(runningEnded);
  EXPECT_FALSE(queuedRan);

  pool.stopAndWait();  // again: returns at once
  group.submit([&] { return queuedRan = true, ok(); });
  Status result = group.wait();
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().is(ErrPoolStopped));
  EXPECT_FALSE(queuedRan);
  EXPECT_EQ(pool.submittedTasks(), 3);
  EXPECT_EQ(pool.completedTasks(), 3);
}

TEST(WorkerPool, ManyTasksOnManyWorkers) {
  WorkerPool pool(32, later());
  TaskGroup group = pool.makeGroup();
  std::atomic<int> sum{0};
  for (int i = 1; i <= 10000; ++i) group.submit([&sum, i] { return sum += i, ok(); });
  ASSERT_TRUE(group.wait());
  EXPECT_EQ(sum.load(), 10000 * 10001 / 2);
  EXPECT_EQ(pool.completedTasks(), 10000);
  EXPECT_EQ(pool.waitingTasks(), 0);
  EXPECT_EQ(pool.runningWorkers(), 0);
}

}  // namespace
}  // namespace orvak::util
