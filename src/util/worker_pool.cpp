#include "util/worker_pool.hpp"

#include <exception>
#include <optional>
#include <system_error>

namespace orvak::util {

const Error ErrPoolStopped("worker pool stopped");

// Guarded by the pool's mu_.
struct TaskGroup::State {
  size_t queued = 0;             // in the pool's queue
  size_t running = 0;            // started, not yet ended
  std::optional<Error> result;   // set once, by the first failure, the deadline or the stop
  std::condition_variable idle;  // notified when queued and running both reach 0

  bool isIdle() const { return queued == 0 && running == 0; }
};

namespace {

Status runTask(const std::function<Status()>& task) {
  try {
    return task();
  } catch (const std::exception& e) {
    return fail(errorf("task failed: {}", e.what()));
  } catch (...) {
    return fail(Error("task failed: unknown exception"));
  }
}

}  // namespace

void TaskGroup::submit(std::function<Status()> task) {
  pool_->submit(state_, std::move(task));
}

Status TaskGroup::wait() {
  return pool_->wait(*state_);
}

WorkerPool::WorkerPool(size_t maxWorkers, std::chrono::steady_clock::time_point deadline)
    : maxWorkers_(maxWorkers == 0 ? 1 : maxWorkers), deadline_(deadline) {}

WorkerPool::~WorkerPool() {
  stopAndWait();
}

TaskGroup WorkerPool::makeGroup() {
  return TaskGroup(this, std::make_shared<TaskGroup::State>());
}

void WorkerPool::submit(const std::shared_ptr<TaskGroup::State>& group,
                        std::function<Status()> task) {
  std::unique_lock lock(mu_);
  ++submitted_;
  dropExpiredLocked();
  bool expired = std::chrono::steady_clock::now() >= deadline_;
  if (stopping_ || expired || group->result) {
    ++completed_;
    if (!group->result) group->result = stopping_ ? ErrPoolStopped : ErrDeadlineExceeded;
    return;
  }
  queue_.push_back(Entry{group, std::move(task)});
  ++waiting_;
  ++group->queued;
  if (idle_ > 0) workAvailable_.notify_one();
  if (queue_.size() <= idle_ || threads_.size() >= maxWorkers_) return;
  try {
    threads_.emplace_back([this] { workerLoop(); });
  } catch (const std::system_error& e) {
    // With no worker at all, nothing would ever run the queue.
    if (threads_.empty())
      dropQueuedLocked(nullptr, errorf("failed to start a worker: {}", e.what()));
  }
}

Status WorkerPool::wait(TaskGroup::State& group) {
  std::unique_lock lock(mu_);
  for (;;) {
    dropExpiredLocked();
    if (group.isIdle()) break;
    if (std::chrono::steady_clock::now() < deadline_) {
      group.idle.wait_until(lock, deadline_);
    } else {
      group.idle.wait(lock);
    }
  }
  if (group.result) return fail(*group.result);
  return {};
}

void WorkerPool::workerLoop() {
  std::unique_lock lock(mu_);
  for (;;) {
    dropExpiredLocked();
    if (stopping_) return;
    if (queue_.empty()) {
      ++idle_;
      workAvailable_.wait(lock);
      --idle_;
      continue;
    }
    Entry entry = std::move(queue_.front());
    queue_.pop_front();
    --waiting_;
    --entry.group->queued;
    ++entry.group->running;
    ++running_;
    lock.unlock();

    Status status = runTask(entry.task);
    entry.task = nullptr;  // release what the task holds outside the lock

    lock.lock();
    --running_;
    ++completed_;
    --entry.group->running;
    if (!status) settleLocked(*entry.group, status.error());
    if (entry.group->isIdle()) entry.group->idle.notify_all();
  }
}

void WorkerPool::dropExpiredLocked() {
  if (!queue_.empty() && std::chrono::steady_clock::now() >= deadline_) {
    dropQueuedLocked(nullptr, ErrDeadlineExceeded);
  }
}

// Drops the queued tasks of `only`, or of every group when it is null; a group that loses a
// task and has no result yet gets `reason`.
void WorkerPool::dropQueuedLocked(const TaskGroup::State* only, const Error& reason) {
  std::deque<Entry> kept;
  for (Entry& entry : queue_) {
    TaskGroup::State& group = *entry.group;
    if (only != nullptr && only != &group) {
      kept.push_back(std::move(entry));
      continue;
    }
    --waiting_;
    ++completed_;
    --group.queued;
    if (!group.result) group.result = reason;
    if (group.isIdle()) group.idle.notify_all();
  }
  queue_.swap(kept);
}

// The first failure of a group settles its result and drops its queued tasks.
void WorkerPool::settleLocked(TaskGroup::State& group, const Error& error) {
  if (group.result) return;
  group.result = error;
  if (group.queued > 0) dropQueuedLocked(&group, error);
}

void WorkerPool::stopAndWait() {
  std::lock_guard joinLock(joinMu_);
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    dropQueuedLocked(nullptr, ErrPoolStopped);
    threads.swap(threads_);
  }
  workAvailable_.notify_all();
  for (std::thread& t : threads) t.join();
}

}  // namespace orvak::util
