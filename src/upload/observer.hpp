#pragma once
// What the upload engine reports while it works. The engine never prints: the command hands it
// an observer, and the observer decides what a person or a script sees (the console lines, a
// live progress block, a JSON document, nothing). Every method has an empty default, so an
// observer implements only what it shows.
//
// Methods are called from the engine's worker threads, several at once: implementations must
// be thread-safe. They must also be quick (bytesSent runs inside a transfer).

#include <chrono>
#include <cstdint>
#include <string_view>

#include "logger/logger.hpp"
#include "upload/upload_file.hpp"
#include "util/error.hpp"

namespace orvak::upload {

struct DirectoryScan;  // upload/scanner.hpp
struct SkippedEntry;

// How the files of a directory are sent.
enum class TransferMode { Sequential, Concurrent };

struct TransferStart {
  TransferMode mode = TransferMode::Concurrent;
  size_t files = 0;
  int64_t bytes = 0;  // the sum of the files' sizes
  int workers = 1;    // files in flight at most
};

// The concurrent manager's periodic summary.
struct PoolProgress {
  int64_t completed = 0;  // files finished (done or failed)
  int64_t submitted = 0;
  int64_t running = 0;  // files in flight
  int64_t waiting = 0;  // files not started yet
};

// The kind of a narration line that is not one of the logger's levels: a step of the scan, a
// skipped entry, a multipart step, a failure told on standard output.
enum class Sign { Scan, Skip, Send, Failure };

class UploadObserver {
 public:
  virtual ~UploadObserver() = default;

  // A line of the engine's narration (no marker, no line break) at a level; debug levels only
  // when wantsDebug() is true, so the engine can skip formatting them.
  virtual void note(logger::Level level, std::string_view text) {
    (void)level;
    (void)text;
  }
  virtual bool wantsDebug() const { return false; }
  // A narration line of a kind of its own (no marker, no line break).
  virtual void remark(Sign sign, std::string_view text) {
    (void)sign;
    (void)text;
  }

  // The scan of the build folder (see scanner.hpp) takes the files' checksums: it begins; in
  // walk order, each entry it leaves out and each file it reads (checksumStarted before its
  // outcome, fileScanned with its size and checksum); it ends with every file checksummed.
  virtual void scanStarted(std::string_view absoluteRoot, std::string_view rootName) {
    (void)absoluteRoot;
    (void)rootName;
  }
  virtual void entrySkipped(const SkippedEntry& entry) { (void)entry; }
  virtual void checksumStarted(const UploadFile& file) { (void)file; }
  virtual void fileScanned(const UploadFile& file) { (void)file; }
  virtual void scanDone(const DirectoryScan& scan) { (void)scan; }

  // The transfer of a directory's files begins.
  virtual void transferStarted(const TransferStart& start) { (void)start; }
  // A file's transfer begins; index is 1-based in the sequential mode, 0 in the concurrent one.
  virtual void fileStarted(const UploadFile& file, size_t index, size_t count) {
    (void)file;
    (void)index;
    (void)count;
  }
  // Bytes of a file that the transport has handed to the network. A try that fails takes its
  // bytes back with a negative count, so the sum over a file never exceeds its size.
  virtual void bytesSent(const UploadFile& file, int64_t bytes) {
    (void)file;
    (void)bytes;
  }
  // A part of a multipart file was accepted by storage.
  virtual void partDone(const UploadFile& file, int64_t part, int64_t parts) {
    (void)file;
    (void)part;
    (void)parts;
  }
  // A part's try failed and the part is tried again after the wait.
  virtual void partRetry(const UploadFile& file, int64_t part, int64_t parts,
                         std::chrono::milliseconds wait, const util::Error& error) {
    (void)file;
    (void)part;
    (void)parts;
    (void)wait;
    (void)error;
  }
  // Every part of a multipart file is stored and the platform is asked to complete the file;
  // fileDone or a failure follows once it answers.
  virtual void fileCompleting(const UploadFile& file) { (void)file; }
  // A multipart file continues an earlier upload at a part (1-based) of the upload ID.
  virtual void fileResumed(const UploadFile& file, int64_t part, int64_t parts,
                           std::string_view uploadId) {
    (void)file;
    (void)part;
    (void)parts;
    (void)uploadId;
  }
  // A file's attempt failed; when another attempt follows, fileRetry comes before it.
  virtual void attemptFailed(const UploadFile& file, int attempt, const util::Error& error) {
    (void)file;
    (void)attempt;
    (void)error;
  }
  virtual void fileRetry(const UploadFile& file, int attempt, int maxAttempts,
                         std::chrono::milliseconds wait) {
    (void)file;
    (void)attempt;
    (void)maxAttempts;
    (void)wait;
  }
  // A file arrived whole (after `attempt` attempts) or failed for good.
  virtual void fileDone(const UploadFile& file, size_t index, size_t count, int attempt) {
    (void)file;
    (void)index;
    (void)count;
    (void)attempt;
  }
  virtual void fileFailed(const UploadFile& file, size_t index, size_t count,
                          const util::Error& error) {
    (void)file;
    (void)index;
    (void)count;
    (void)error;
  }
  // The concurrent manager's summary, every progress interval while files are in flight.
  virtual void poolProgress(const PoolProgress& progress) { (void)progress; }
  // Every file of the directory arrived.
  virtual void transferDone(size_t files) { (void)files; }
};

// An observer that shows nothing.
inline UploadObserver& silentObserver() {
  static UploadObserver silent;
  return silent;
}

}  // namespace orvak::upload
