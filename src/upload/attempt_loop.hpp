#pragma once
// Attempts at many files at once on one thread: the first attempt at each small file, its two
// exchanges (the upload parameters, then the storage request) driven from one exchange loop
// (http/exchange_loop.hpp) instead of a thread each. What the loop cannot end by itself (a try
// that calls for the retry policy, a renewal of the session, or a failed attempt) goes on as
// the same attempt on a worker thread, from where the loop left it, so every file meets the
// policy it would meet on a worker from the start.
//
// A loop belongs to one thread: start(), step() and inFlight() are called on it, and the
// `finished` callbacks run on it. Only wake() may be called from another thread.

#include <chrono>
#include <cstddef>
#include <functional>

#include "upload/upload_file.hpp"
#include "upload/upload_target.hpp"
#include "util/error.hpp"

namespace orvak::upload {

// How the loop left a file's attempt.
struct LoopOutcome {
  bool stored = false;  // the attempt succeeded: the file is stored
  // Otherwise, the rest of the attempt, to be run on a worker thread: it blocks until the
  // attempt ends (at once, with its error, for an attempt that failed on the loop).
  std::function<util::Status()> rest;
};

class AttemptLoop {
 public:
  using Finished = std::function<void(LoopOutcome)>;
  virtual ~AttemptLoop() = default;

  // Begins the attempt at `file` (which, like `target`, outlives it). `finished` runs once, on
  // the loop's thread, inside start() or a later step().
  virtual void start(const UploadFile& file, const UploadTarget& target, Finished finished) = 0;
  // Moves the attempts in flight; waits at most `wait` when nothing is ready.
  virtual void step(std::chrono::milliseconds wait) = 0;
  // Ends the wait of a step() at once; from any thread.
  virtual void wake() = 0;
  // Attempts begun whose `finished` has not run yet.
  virtual size_t inFlight() const = 0;
};

}  // namespace orvak::upload
