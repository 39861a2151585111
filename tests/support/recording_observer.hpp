/*
 * Turns each callback into a line of text and appends it to one list, from which the query methods
 * answer. The callbacks format their line first and pass it to a shared append step that takes the
 * lock, so reports from several threads don't mix. Queries work on a copy of the list, taken under
 * the same lock. Byte counts go to a separate map by relative path and leave no line, so they
 * don't disturb the order of events.
 */
#pragma once
// An upload observer that writes down what the engine reports, one short line per event, for
// the engine tests to assert on (several workers may report at once). Bytes are summed per
// file instead of listed, since how a transport splits a body varies.

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "upload/observer.hpp"
#include "upload/scanner.hpp"
#include "util/text.hpp"

namespace orvak::testing {

class RecordingObserver : public upload::UploadObserver {
 public:
  explicit RecordingObserver(bool debug = false) : debug_(debug) {}

  // The events so far, in the order they were reported.
  std::vector<std::string> events() const {
    // Returns a copy, so the caller can walk it while workers go on reporting.
    std::lock_guard lock(mu_);
    return events_;
  }
  // How many events begin with the text ("retry", "resume", "warning").
  size_t count(std::string_view prefix) const {
    size_t n = 0;
    // Goes through events(), which locks by itself; holding mu_ here as well would deadlock, since
    // the mutex isn't recursive. The prefix is plain text: "file" counts fileStarted, fileDone and
    // fileStep lines alike.
    for (const auto& e : events()) n += e.starts_with(prefix) ? 1 : 0;
    return n;
  }
  // Every event followed by a line break, for searching.
  std::string text() const {
    std::string out;
    for (const auto& e : events()) out += e + "\n";
    return out;
  }
  void clear() {
    // One lock covers both containers, so no report can fall between the two clears.
    std::lock_guard lock(mu_);
    events_.clear();
    bytes_.clear();
  }
  bool has(const std::string& event) const {
    // Compares whole lines, unlike count(). The copy is kept in a variable because both iterators
    // have to come from the same vector.
    auto all = events();
    return std::find(all.begin(), all.end(), event) != all.end();
  }
  // The position of an event, or -1.
  long indexOf(const std::string& event) const {
    auto all = events();
    auto it = std::find(all.begin(), all.end(), event);
    // Gives the first occurrence if the event was reported more than once. When comparing two
    // positions, check for -1 first, as a missing event would otherwise seem to come before the
    // others.
    return it == all.end() ? -1 : static_cast<long>(it - all.begin());
  }
  int64_t bytesOf(const std::string& relativePath) const {
    std::lock_guard lock(mu_);
    auto it = bytes_.find(relativePath);
    // A file without reports gives 0, the same as one whose reports add up to 0; find() avoids
    // adding an entry to the map.
    return it == bytes_.end() ? 0 : it->second;
  }

  void note(logger::Level level, std::string_view text) override {
    // Indexed by the numeric value of the level, so the names have to follow the order of the
    // enum. A level added there needs its name here at the same position, or the lookup gives a
    // wrong name or runs past the end.
    static constexpr const char* kNames[] = {"info",      "success",     "warning",
                                             "error",     "progress",    "debug",
                                             "debug-url", "debug-token", "debug-sensitive"};
    add(fmt::format("{}: {}", kNames[static_cast<int>(level)], text));
  }
  bool wantsDebug() const override { return debug_; }
  void scanStarted(std::string_view absoluteRoot, std::string_view rootName) override {
    add(fmt::format("scanStarted {} {}", absoluteRoot, rootName));
  }
  void entrySkipped(const upload::SkippedEntry& e) override {
    // Also indexed by enum value, in the order of the skip reasons.
    static constexpr const char* kReasons[] = {"hidden", "system", "state"};
    add(fmt::format("skipped {} {}", e.relativePath, kReasons[static_cast<int>(e.reason)]));
  }
  void checksumStarted(const upload::UploadFile& f) override {
    add(fmt::format("checksum {}", f.relativePath));
  }
  void fileScanned(const upload::UploadFile& f) override {
    add(fmt::format("scanned {} {} {}", f.relativePath, f.size, f.crc64nvme));
  }
  void scanDone(const upload::DirectoryScan& scan) override {
    // Records only the sizes of the lists; the excluded paths and outside links themselves don't
    // appear in this line.
    add(fmt::format("scanDone files={} bytes={} excluded={} skipped={} outsideLinks={}",
                    scan.files.size(), scan.totalSize, scan.excluded.size(), scan.skipped.size(),
                    scan.outsideLinks.size()));
  }
  // The steps, by name: "fileStep multipartCreated Big/over.bin upload-1 <key>".
  void uploadStep(const upload::UploadStepEvent& e) override {
    // The position of each name has to equal the value of its step in the enum.
    static constexpr const char* kNames[] = {"started",
                                             "detailsDone",
                                             "creatingBuild",
                                             "buildCreated",
                                             "scanning",
                                             "registeringExecutable",
                                             "executableRegistered",
                                             "registeringFiles",
                                             "filesRegistered",
                                             "registrationDone",
                                             "filesFound",
                                             "startingTransfer",
                                             "transferFailed",
                                             "markingComplete",
                                             "markedComplete",
                                             "markedFailed",
                                             "markingFailedFailed",
                                             "finished"};
    // Optional parts appear only when set: build "b1" with 3 files at the filesRegistered step
    // gives "uploadStep filesRegistered b1 files=3". A count of 0 is left out, so a test can't
    // find "files=0" here.
    add(fmt::format("uploadStep {}{}{}{}", kNames[static_cast<int>(e.step)],
                    e.buildID.empty() ? "" : " " + std::string(e.buildID),
                    e.files == 0 ? "" : fmt::format(" files={}", e.files),
                    e.error == nullptr ? "" : ": " + e.error->message()));
  }
  void fileStep(const upload::FileStepEvent& e) override {
    static constexpr const char* kNames[] = {"uploading",
                                             "requestingParams",
                                             "detailsDone",
                                             "paramsReceived",
                                             "sending",
                                             "multipartUploading",
                                             "multipartStarting",
                                             "multipartCreated",
                                             "multipartForgotten",
                                             "multipartAccepted",
                                             "multipartCompleted",
                                             "rootFallback"};
    std::string extra;
    // Appends the values that are set, in this fixed order and without labels. With only a key
    // set, the key stands where an upload ID would otherwise be, so the line alone doesn't tell
    // which one it is.
    for (std::string_view v : {e.uploadID, e.key, e.basePath}) {
      if (!v.empty()) extra += " " + std::string(v);
    }
    add(fmt::format("fileStep {} {}{}", kNames[static_cast<int>(e.step)], e.file.relativePath,
                    extra));
  }
  void partStep(const upload::PartStepEvent& e) override {
    static constexpr const char* kNames[] = {"urlReceived", "sending",   "executing", "stored",
                                             "openFailed",  "urlFailed", "failed"};
    // The part number is printed for each step, while the tag and the error text follow only if
    // present, as in "partStep stored a.bin 2 etag".
    add(fmt::format("partStep {} {} {}{}{}", kNames[static_cast<int>(e.step)], e.file.relativePath,
                    e.part, e.eTag.empty() ? "" : " " + std::string(e.eTag),
                    e.error == nullptr ? "" : ": " + e.error->message()));
  }
  void transferStarted(const upload::TransferStart& s) override {
    // Any mode other than Sequential is written as "concurrent".
    add(fmt::format("transferStarted {} files={} bytes={} workers={}",
                    s.mode == upload::TransferMode::Sequential ? "sequential" : "concurrent",
                    s.files, s.bytes, s.workers));
  }
  void fileStarted(const upload::UploadFile& f, const upload::FileSlot& slot) override {
    add(fmt::format("fileStarted {} {}", f.relativePath, slotText(slot)));
  }
  void bytesSent(const upload::UploadFile& f, int64_t bytes) override {
    // Adds to the sum for the path directly instead of going through add(). Bytes sent again in a
    // later attempt are added on top, so the sum can exceed the file size.
    std::lock_guard lock(mu_);
    bytes_[f.relativePath] += bytes;
  }
  void partDone(const upload::UploadFile& f, int64_t part, int64_t parts) override {
    add(fmt::format("partDone {} {}/{}", f.relativePath, part, parts));
  }
  void partRetry(const upload::UploadFile& f, int64_t part, int64_t parts,
                 std::chrono::milliseconds wait, const util::Error& error) override {
    // Begins with "retry", while a retry of a whole file begins with "fileRetry", so
    // count("retry") finds part retries only. The wait is formatted as a duration here but as
    // plain milliseconds there.
    add(fmt::format("retry {} part {}/{} in {}: {}", f.relativePath, part, parts,
                    util::formatDuration(wait), error.message()));
  }
  void fileCompleting(const upload::UploadFile& f) override {
    add(fmt::format("completing {}", f.relativePath));
  }
  void fileResumed(const upload::UploadFile& f, int64_t part, int64_t parts,
                   std::string_view uploadId) override {
    add(fmt::format("resume {} at part {}/{} ({})", f.relativePath, part, parts, uploadId));
  }
  void attemptFailed(const upload::UploadFile& f, int attempt, const util::Error& error) override {
    add(fmt::format("attemptFailed {} {}: {}", f.relativePath, attempt, error.message()));
  }
  void fileRetry(const upload::UploadFile& f, int attempt, int maxAttempts,
                 std::chrono::milliseconds wait) override {
    add(fmt::format("fileRetry {} {}/{} {}ms", f.relativePath, attempt, maxAttempts, wait.count()));
  }
  void fileDone(const upload::UploadFile& f, const upload::FileSlot& slot, int attempt) override {
    add(fmt::format("fileDone {} {} attempt {}", f.relativePath, slotText(slot), attempt));
  }
  void fileFailed(const upload::UploadFile& f, const upload::FileSlot& slot,
                  const util::Error& error) override {
    add(fmt::format("fileFailed {} {}: {}", f.relativePath, slotText(slot), error.message()));
  }
  void poolProgress(const upload::PoolProgress& p) override {
    add(fmt::format("poolProgress {}/{} running={} waiting={}", p.completed, p.submitted, p.running,
                    p.waiting));
  }
  void transferDone(size_t files) override { add(fmt::format("transferDone {}", files)); }

 private:
  // "2/5" for a file of the sequential mode, "concurrent" for one of the concurrent mode.
  static std::string slotText(const upload::FileSlot& slot) {
    // The third file of five in sequential mode gives "3/5" if its index is 3; the index is
    // printed as it comes, without adding one.
    return slot.isSequential() ? fmt::format("{}/{}", slot.index, slot.count) : "concurrent";
  }
  void add(std::string event) {
    // The caller has built the text by now, so the lock is held just for the append. The order of
    // the list is the order in which threads get this lock.
    std::lock_guard lock(mu_);
    events_.push_back(std::move(event));
  }

  bool debug_;
  mutable std::mutex mu_;
  std::vector<std::string> events_;       // guarded by mu_
  std::map<std::string, int64_t> bytes_;  // guarded by mu_
};

}  // namespace orvak::testing
