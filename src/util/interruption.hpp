#pragma once
// Interruption of a long run (an upload): the first Ctrl+C, SIGTERM or SIGHUP (on Windows:
// Ctrl+C, Ctrl+Break or the console closing) asks the run to stop starting new work at once and,
// after a grace period, to cut the requests still in flight. A second one ends the process at
// once. The work in progress is handed an `Interruption` and asks it; nothing reads a global.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "util/error.hpp"

namespace orvak::util {

// In the chain of every error that ends a run because it was interrupted; message
// "interrupted". Test with err.is(ErrInterrupted).
extern const Error ErrInterrupted;

// Found in the chain of the error that ends an interrupted run: the process exits with this code
// and shows the error's message as a warning line instead of an "Error: " line.
struct InterruptedExit final : ErrorDetail {
  explicit InterruptedExit(int code) : exitCode(code) {}
  int exitCode;
};

// What an interrupted run asks of the work in progress.
struct Interruption {
  std::atomic<bool> stopping{false};  // start no new file or part
  std::atomic<bool> cut{false};  // cut the requests still in flight (a request's cancellation flag)
  std::atomic<int> exitCode{
      0};  // 130 (Ctrl+C), 143 (SIGTERM), 129 (SIGHUP); 0 while not interrupted
};

// Sleeps `wait`, looking at `stopped` every 20 ms: false as soon as it says so (an interrupted
// run waits out no retry wait), true once the wait is over.
bool pauseUnlessStopped(std::chrono::milliseconds wait, const std::function<bool()>& stopped);

// While it lives, interruptions of the process go to `state` (one watch at a time). The terminal
// is in its normal mode while a watch lives (prompts have restored it), so the process may end
// from the handler itself at a second interruption.
class InterruptionWatch {
 public:
  InterruptionWatch(Interruption& state, std::chrono::milliseconds grace);
  ~InterruptionWatch();
  InterruptionWatch(const InterruptionWatch&) = delete;
  InterruptionWatch& operator=(const InterruptionWatch&) = delete;

  // The first interruption, with the exit code it calls for: raises `stopping` at once and `cut`
  // once the grace has passed (unless the watch ends first). Later calls change nothing.
  void raise(int exitCode);

 private:
  Interruption& state_;
  std::chrono::milliseconds grace_;
  std::mutex mu_;
  std::condition_variable wake_;
  bool raised_ = false;   // guarded by mu_
  bool closing_ = false;  // guarded by mu_
  std::thread timer_;
};

// The operating system's side, one backend per platform: routes interruptions to the watch's
// raise() from an ordinary thread, and ends the process at a second one.
void installInterruptionHandlers(InterruptionWatch& watch);
void removeInterruptionHandlers();

}  // namespace orvak::util
