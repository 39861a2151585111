#pragma once
// The state directory during a run: old states are cleared away at its start, and one writer
// thread owns the directory while files transfer. Workers hand the writer the latest state of
// their file and go on; the writer writes in rounds with a pause between them, so a state
// superseded before its round is never written (a small file that starts and completes between
// two rounds is written once). Each write replaces the file atomically.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>

#include "upload/upload_state.hpp"

namespace orvak::upload {

// Removes the state files ("*.upload-state.json") of the directory last changed more than
// `maxAge` ago; other files are left alone. Gives the number removed, and puts the names of the
// state files that stay in `kept` when given.
int64_t removeOldStates(const std::string& stateDir,
                        std::chrono::hours maxAge = std::chrono::hours(24 * 30),
                        std::unordered_set<std::string>* kept = nullptr);

class StateWriter {
 public:
  explicit StateWriter(std::string stateDir,
                       std::chrono::milliseconds pause = std::chrono::milliseconds(200));
  // Writes what is still pending, then stops.
  ~StateWriter();
  StateWriter(const StateWriter&) = delete;
  StateWriter& operator=(const StateWriter&) = delete;

  // Hands over the latest state of a file; never waits for the disk.
  void save(const UploadState& state);
  // Returns once every state handed over before the call is on disk.
  void flush();
  // State files written so far.
  int64_t writes() const;

 private:
  void run();

  const std::string dir_;
  const std::chrono::milliseconds pause_;
  mutable std::mutex mu_;
  std::condition_variable wake_;
  std::condition_variable written_;
  std::map<std::string, UploadState> pending_;  // by state file name; guarded by mu_
  uint64_t handed_ = 0;                         // states handed over; guarded by mu_
  uint64_t done_ = 0;     // of those, the ones on disk (or superseded); guarded by mu_
  int flushers_ = 0;      // callers waiting in flush(); guarded by mu_
  bool closing_ = false;  // guarded by mu_
  bool idle_ = false;     // the writer waits for a state to write; guarded by mu_
  int64_t writes_ = 0;    // guarded by mu_
  std::thread thread_;
};

}  // namespace orvak::upload
