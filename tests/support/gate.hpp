#pragma once
// A door that a test server's handler waits at until the test opens it: a "slow answer" then
// lasts exactly as long as the test needs, instead of a fixed sleep that every run pays for.
// The limit keeps a test that fails before opening the door from hanging.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace orvak::testing {

class Gate {
 public:
  void open() {
    {
      std::lock_guard lock(mu_);
      open_ = true;
    }
    opened_.notify_all();
  }
  void wait(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::unique_lock lock(mu_);
    opened_.wait_for(lock, limit, [&] { return open_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable opened_;
  bool open_ = false;
};

}  // namespace orvak::testing
