#pragma once
// A bounded pool of worker threads with task groups.
//
// The pool starts at most maxWorkers threads, one more each time a task is submitted while no
// worker is free, and runs the queued tasks of all its groups in submission order (one FIFO
// queue without bound). It is bound to a deadline: once the deadline has passed, no task that
// has not started is started; running tasks are never interrupted.
//
// A task group collects tasks whose outcome is judged together. The first task of a group that
// fails settles the group's result, and the group's tasks that have not started by then are
// dropped, never run. wait() returns once every task of the group that started has ended: the
// first error in time, ErrDeadlineExceeded when the deadline kept tasks from starting (and no
// task failed before), ErrPoolStopped when stopAndWait() did, or success. Dropped tasks count
// as completed.
//
// A group must not outlive its pool. Neither wait() nor stopAndWait() may be called from a task
// of the same pool.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "util/deadline.hpp"
#include "util/error.hpp"

namespace orvak::util {

// "worker pool stopped": the result of a group whose tasks were dropped by stopAndWait().
extern const Error ErrPoolStopped;

class WorkerPool;

class TaskGroup {
 public:
  // Queues a task. A task submitted after the group has failed, after the deadline or after
  // stopAndWait() is dropped at once. A task that throws fails with "task failed: <what>".
  void submit(std::function<Status()> task);
  // Blocks until every started task of the group has ended; see the top of this file.
  Status wait();

 private:
  friend class WorkerPool;
  struct State;
  TaskGroup(WorkerPool* pool, std::shared_ptr<State> state)
      : pool_(pool), state_(std::move(state)) {}
  WorkerPool* pool_;
  std::shared_ptr<State> state_;
};

class WorkerPool {
 public:
  // maxWorkers 0 is taken as 1.
  WorkerPool(size_t maxWorkers, std::chrono::steady_clock::time_point deadline);
  ~WorkerPool();  // stopAndWait()
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  TaskGroup makeGroup();

  // No task starts any more (queued ones are dropped); waits for the running tasks and joins
  // the worker threads. Safe to call again and from several threads.
  void stopAndWait();

  // Read without a lock from any thread; each value is exact, two of them read one after the
  // other may be a moment apart.
  int64_t runningWorkers() const { return running_.load(); }  // workers running a task now
  int64_t submittedTasks() const { return submitted_.load(); }
  int64_t completedTasks() const { return completed_.load(); }  // ended or dropped
  int64_t waitingTasks() const { return waiting_.load(); }      // queued, not started

 private:
  friend class TaskGroup;
  struct Entry {
    std::shared_ptr<TaskGroup::State> group;
    std::function<Status()> task;
  };

  void submit(const std::shared_ptr<TaskGroup::State>& group, std::function<Status()> task);
  Status wait(TaskGroup::State& group);
  void workerLoop();
  void dropExpiredLocked();
  void dropQueuedLocked(const TaskGroup::State* only, const Error& reason);
  void settleLocked(TaskGroup::State& group, const Error& error);

  const size_t maxWorkers_;
  const std::chrono::steady_clock::time_point deadline_;

  std::mutex joinMu_;  // held by stopAndWait() while it joins, so a second call waits too

  // mu_ guards queue_, threads_, idle_, stopping_, every TaskGroup::State, and all writes to
  // the counters below (which are atomic only so that they can be read without mu_).
  std::mutex mu_;
  std::condition_variable workAvailable_;  // a task was queued, or the pool stops
  std::deque<Entry> queue_;
  std::vector<std::thread> threads_;
  size_t idle_ = 0;  // workers waiting for work
  bool stopping_ = false;

  std::atomic<int64_t> running_{0};
  std::atomic<int64_t> submitted_{0};
  std::atomic<int64_t> completed_{0};
  std::atomic<int64_t> waiting_{0};
};

}  // namespace orvak::util
