#pragma once
// The lines of a long run whose output is a log rather than a terminal (a pipe or a file, as in
// CI), written in batches: while a LineBatch lives, the lines written to either stream wait, in
// their order, and go out together every `interval`, when they outgrow the streams' bound, and
// when the batch ends, each run of one stream's lines in one write. An upload of many small
// files prints thousands of lines a second; one write each would cost the run and whoever reads
// the log a system call and a wake-up per line. A line waits at most the interval.
//
// It stands in the place of the overlay of a terminal (see StreamOverlay), so none may be set
// while it lives.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "util/console.hpp"

namespace orvak::util {

class LineBatch final : private StreamOverlay {
 public:
  static constexpr std::chrono::milliseconds kInterval{100};

  explicit LineBatch(std::chrono::milliseconds interval = kInterval);
  LineBatch(const LineBatch&) = delete;
  LineBatch& operator=(const LineBatch&) = delete;
  // Writes what waits.
  ~LineBatch() override;

  // Writes what waits and lets the lines after it go out one by one again; the destructor's work,
  // for a caller that prints on after the batch.
  void finish();

 private:
  std::string erase() override { return {}; }
  std::string draw() override { return {}; }
  void flushLoop();

  std::chrono::milliseconds interval_;
  std::mutex mu_;
  std::condition_variable wake_;
  bool stopping_ = false;  // guarded by mu_
  std::thread flusher_;
};

}  // namespace orvak::util
