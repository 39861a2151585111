#include "support/growing_thread_pool.hpp"

namespace orvak::testing {

void GrowingThreadPool::enqueue(std::function<void()> fn) {
  std::lock_guard lock(mutex_);
  jobs_.push_back(std::move(fn));
  // Each waiting thread takes one job; a job beyond them gets a thread of its own (a connection
  // kept alive holds its thread, so a queued one could otherwise wait for it to close).
  if (jobs_.size() > waiting_ && threads_.size() < limit_) {
    threads_.emplace_back([this] { work(); });
  } else {
    wake_.notify_one();
  }
}

void GrowingThreadPool::shutdown() {
  {
    std::lock_guard lock(mutex_);
    shutdown_ = true;
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
}

void GrowingThreadPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!jobs_.empty()) {
      auto fn = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      fn();
      lock.lock();
      continue;
    }
    if (shutdown_) return;
    ++waiting_;
    wake_.wait(lock);
    --waiting_;
  }
}

}  // namespace orvak::testing
