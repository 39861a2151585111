/*
 * Registers the batch as the stream overlay and flushes it from a background thread until finish()
 * stops it.
 */
#include "util/line_batch.hpp"

namespace orvak::util {

LineBatch::LineBatch(std::chrono::milliseconds interval) : interval_(interval) {
  setStreamOverlay(this);
  flusher_ = std::thread([this] { flushLoop(); });
}

LineBatch::~LineBatch() {
  finish();
}

void LineBatch::finish() {
  {
    std::lock_guard lock(mu_);
    if (stopping_) return;
    stopping_ = true;
  }
  wake_.notify_all();
  // Joined before the overlay is removed, so the thread can't flush after that.
  flusher_.join();
  setStreamOverlay(nullptr);  // writes the lines that wait
}

void LineBatch::flushLoop() {
  std::unique_lock lock(mu_);
  while (!wake_.wait_for(lock, interval_, [this] { return stopping_; })) {
    // Released while writing, so finish() can set stopping_ without waiting for slow output.
    lock.unlock();
    flushStreamOverlay();
    lock.lock();
  }
}

}  // namespace orvak::util
