#pragma once
// The task queue of the test servers (POSIX; the Windows stand-in of cpp-httplib serves each
// connection on a thread of its own): a connection is served by a thread made when none is
// waiting, up to a limit, and the thread waits for the next one when it is done. Most tests
// open a handful of connections and a few up to 96 at once; cpp-httplib's own pool made all 96
// threads at every server start, most of the command tests' system time.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <httplib.h>

namespace orvak::testing {

class GrowingThreadPool final : public httplib::TaskQueue {
 public:
  explicit GrowingThreadPool(size_t limit) : limit_(limit) {}

  void enqueue(std::function<void()> fn) override;
  // Runs what is queued, then ends and joins every thread.
  void shutdown() override;

 private:
  void work();

  const size_t limit_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  size_t waiting_ = 0;  // threads blocked for a job
  bool shutdown_ = false;
};

}  // namespace orvak::testing
