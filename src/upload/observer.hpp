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

// Where a file stands among the directory's files: in the sequential mode, its place (1-based)
// and their count; in the concurrent mode files go in no order, so it has none.
struct FileSlot {
  TransferMode mode = TransferMode::Concurrent;
  size_t index = 0;  // sequential mode only
  size_t count = 0;  // sequential mode only

  static FileSlot sequential(size_t index, size_t count) {
    return {TransferMode::Sequential, index, count};
  }
  static FileSlot concurrent() { return {}; }
  bool isSequential() const { return mode == TransferMode::Sequential; }
};

struct TransferStart {
  TransferMode mode = TransferMode::Concurrent;
  size_t files = 0;
  int64_t bytes = 0;  // the sum of the files' sizes
  int workers = 1;    // files in flight at most
};

// The driver's periodic summary while files are sent on its pool.
struct PoolProgress {
  int64_t completed = 0;  // files finished (done or failed)
  int64_t submitted = 0;
  int64_t running = 0;  // files in flight
  int64_t waiting = 0;  // files not started yet
};

// A step of one file's transfer.
enum class FileStep {
  Uploading,           // a file of one request starts
  RequestingParams,    // its upload parameters are asked for
  DetailsDone,         // what is asked was told (as debug lines); the request follows
  ParamsReceived,      // and were answered
  Sending,             // its one storage request starts
  MultipartUploading,  // a file in parts starts
  MultipartStarting,   // an upload of its parts begins (new, or continued with `uploadID`)
  MultipartCreated,    // the service started a multipart upload: `uploadID`, `key`
  MultipartForgotten,  // the service no longer knows `uploadID`: a new upload starts
  MultipartAccepted,   // the service completed upload `uploadID` of `key`
  MultipartCompleted,  // and the file is whole
  RootFallback,        // no root folder name was set: `basePath` is the file's first element
};

struct FileStepEvent {
  FileStep step;
  const UploadFile& file;
  std::string_view uploadID = {};
  std::string_view key = {};
  std::string_view basePath = {};
};

// A step of one part of a multipart file.
enum class PartStep {
  URLReceived,  // its presigned URL was answered
  Sending,      // its PUT starts (`bytes` long)
  Executing,    // the request is handed to the transport
  Stored,       // storage accepted it: `eTag`
  OpenFailed,   // its bytes could not be opened: `error`
  URLFailed,    // its URL was refused for good: `error`
  Failed,       // its PUT failed for good: `error`
};

struct PartStepEvent {
  PartStep step;
  const UploadFile& file;
  int64_t part = 0;
  int64_t parts = 0;
  int64_t bytes = 0;
  std::string_view eTag = {};
  const util::Error* error = nullptr;
};

// A step of the whole upload, as the orchestrator takes it.
enum class UploadStep {
  Started,                // the upload begins
  DetailsDone,            // the details of the step before were told (as debug lines)
  CreatingBuild,          // the build's record is asked for
  BuildCreated,           // `buildID`
  Scanning,               // the folder is scanned
  RegisteringExecutable,  // only the executable, `path`, is registered
  ExecutableRegistered,
  RegisteringFiles,     // every file is registered
  FilesRegistered,      // the service took `files` for `buildID`
  RegistrationDone,     // `files` registered
  FilesFound,           // `files` of `bytes` in all
  StartingTransfer,     // the transfer begins
  TransferFailed,       // the transfer failed for good (`error`): the build is marked failed
  MarkingComplete,      // the upload is marked done
  MarkedComplete,       // for `buildID`
  MarkedFailed,         // for `buildID`
  MarkingFailedFailed,  // `error`
  Finished,             // `buildID`, `files` of `bytes` sent in `time`
};

struct UploadStepEvent {
  UploadStep step;
  std::string_view buildID = {};
  std::string_view path = {};
  int64_t files = 0;
  int64_t bytes = 0;
  std::chrono::nanoseconds time{0};
  const util::Error* error = nullptr;
};

// A run that continues an unfinished upload of an earlier run.
struct ResumeStart {
  std::string_view buildID;
  int64_t filesStored = 0;  // stored by the earlier runs
  int64_t filesTotal = 0;
  int64_t bytesStored = 0;
};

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

  // The steps the console tells, as they happen.
  virtual void uploadStep(const UploadStepEvent& event) { (void)event; }
  virtual void fileStep(const FileStepEvent& event) { (void)event; }
  virtual void partStep(const PartStepEvent& event) { (void)event; }

  // The transfer of a directory's files begins.
  virtual void transferStarted(const TransferStart& start) { (void)start; }
  // A file's transfer begins.
  virtual void fileStarted(const UploadFile& file, const FileSlot& slot) {
    (void)file;
    (void)slot;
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
  virtual void fileDone(const UploadFile& file, const FileSlot& slot, int attempt) {
    (void)file;
    (void)slot;
    (void)attempt;
  }
  virtual void fileFailed(const UploadFile& file, const FileSlot& slot, const util::Error& error) {
    (void)file;
    (void)slot;
    (void)error;
  }
  // The driver's pool summary, every progress interval while files are in flight.
  virtual void poolProgress(const PoolProgress& progress) { (void)progress; }
  // Every file of the directory arrived.
  virtual void transferDone(size_t files) { (void)files; }

  // A continuation was asked for, and the state directory holds no unfinished upload of the
  // folder (absolute) and game: a new upload follows.
  virtual void nothingToResume(std::string_view folder) { (void)folder; }
  // The run continues an earlier upload of the build instead of creating one.
  virtual void resumeStarted(const ResumeStart& start) { (void)start; }
};

// An observer that shows nothing.
inline UploadObserver& silentObserver() {
  static UploadObserver silent;
  return silent;
}

}  // namespace orvak::upload
