/*
 * Turns the first interruption into two flags on the shared state: raise() sets stopping at once,
 * and a timer thread sets cut when the grace runs out.
 */
#include "util/interruption.hpp"

#include <algorithm>

namespace orvak::util {

const Error ErrInterrupted("interrupted");

InterruptionWatch::InterruptionWatch(Interruption& state, std::chrono::milliseconds grace)
    : state_(state), grace_(grace) {
  timer_ = std::thread([this] {
    std::unique_lock lock(mu_);
    wake_.wait(lock, [this] { return raised_ || closing_; });
    // Returns at once if closing_ ended the first wait, so a watch that closes before the grace is
    // over leaves cut unset.
    if (wake_.wait_for(lock, grace_, [this] { return closing_; })) return;
    state_.cut = true;
  });
  installInterruptionHandlers(*this);
}

InterruptionWatch::~InterruptionWatch() {
  // Handlers go first, so new interruptions stop being routed here before the timer is shut down.
  removeInterruptionHandlers();
  {
    std::lock_guard lock(mu_);
    closing_ = true;
  }
  wake_.notify_all();
  timer_.join();
}

void InterruptionWatch::raise(int exitCode) {
  {
    std::lock_guard lock(mu_);
    if (raised_) return;
    raised_ = true;
    // Stored before stopping, so whoever sees stopping set finds the code in place.
    state_.exitCode = exitCode;
    state_.stopping = true;
  }
  wake_.notify_all();
}

bool pauseUnlessStopped(std::chrono::milliseconds wait, const std::function<bool()>& stopped) {
  const auto until = std::chrono::steady_clock::now() + wait;
  while (true) {
    if (stopped()) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) return true;
    // The last sleep is cut to what remains: a 50 ms wait sleeps about 20, 20 and 10 ms.
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(until - now, std::chrono::milliseconds(20)));
  }
}

}  // namespace orvak::util
