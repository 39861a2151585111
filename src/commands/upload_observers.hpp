/*
 * Passes upload events on to a list of observers, one after another on the calling thread, with
 * the arguments unchanged. The caller gets control back once the last observer returns, so a slow
 * one delays those behind it, and an exception from one keeps the event from the rest. Two methods
 * do more than forward: wantsDebug combines answers, and poolProgress skips some entries.
 * Observers should be added before events start, since add changes the list that events walk
 * without a lock.
 */
#pragma once
// The observers of one upload together: every event goes to each of them in the order they
// were added (the console printer, the live progress block, the result collector).

#include <vector>

#include "upload/observer.hpp"

namespace orvak::commands {

// A new event in the base class needs a forwarding override here as well. If the base gives that
// event a body, leaving the override out still compiles, and the observers simply never hear of
// it.
class UploadObservers final : public upload::UploadObserver {
 public:
  // `periodic` false: the observer does not get the periodic pool summaries (the printer's
  // "📊 Progress" lines, which the live block replaces on a terminal).
  void add(upload::UploadObserver& observer, bool periodic = true) {
    // Only the address is kept, so the observer must outlive the last event sent through this
    // object. Nothing checks for repeats: one added twice is called twice.
    all_.push_back({&observer, periodic});
  }

  // The text is a view that is not copied here; an observer that keeps it past the call needs its
  // own copy.
  void note(logger::Level level, std::string_view text) override {
    for (auto& e : all_) e.observer->note(level, text);
  }
  // One yes is enough, and an empty list answers false. Since note does not consult this, a debug
  // note passed in reaches an observer that answered no as well as one that answered yes.
  bool wantsDebug() const override {
    for (const auto& e : all_) {
      if (e.observer->wantsDebug()) return true;
    }
    return false;
  }
  void scanStarted(std::string_view absoluteRoot, std::string_view rootName) override {
    for (auto& e : all_) e.observer->scanStarted(absoluteRoot, rootName);
  }
  void entrySkipped(const upload::SkippedEntry& entry) override {
    for (auto& e : all_) e.observer->entrySkipped(entry);
  }
  void checksumStarted(const upload::UploadFile& file) override {
    for (auto& e : all_) e.observer->checksumStarted(file);
  }
  void fileScanned(const upload::UploadFile& file) override {
    for (auto& e : all_) e.observer->fileScanned(file);
  }
  void scanDone(const upload::DirectoryScan& scan) override {
    for (auto& e : all_) e.observer->scanDone(scan);
  }
  void transferStarted(const upload::TransferStart& start) override {
    for (auto& e : all_) e.observer->transferStarted(start);
  }
  void fileStarted(const upload::UploadFile& file, const upload::FileSlot& slot) override {
    for (auto& e : all_) e.observer->fileStarted(file, slot);
  }
  void bytesSent(const upload::UploadFile& file, int64_t bytes) override {
    for (auto& e : all_) e.observer->bytesSent(file, bytes);
  }
  void partDone(const upload::UploadFile& file, int64_t part, int64_t parts) override {
    for (auto& e : all_) e.observer->partDone(file, part, parts);
  }
  void partRetry(const upload::UploadFile& file, int64_t part, int64_t parts,
                 std::chrono::milliseconds wait, const util::Error& error) override {
    for (auto& e : all_) e.observer->partRetry(file, part, parts, wait, error);
  }
  void fileCompleting(const upload::UploadFile& file) override {
    for (auto& e : all_) e.observer->fileCompleting(file);
  }
  void fileResumed(const upload::UploadFile& file, int64_t part, int64_t parts,
                   std::string_view uploadId) override {
    for (auto& e : all_) e.observer->fileResumed(file, part, parts, uploadId);
  }
  void attemptFailed(const upload::UploadFile& file, int attempt,
                     const util::Error& error) override {
    for (auto& e : all_) e.observer->attemptFailed(file, attempt, error);
  }
  void fileRetry(const upload::UploadFile& file, int attempt, int maxAttempts,
                 std::chrono::milliseconds wait) override {
    for (auto& e : all_) e.observer->fileRetry(file, attempt, maxAttempts, wait);
  }
  void fileDone(const upload::UploadFile& file, const upload::FileSlot& slot,
                int attempt) override {
    for (auto& e : all_) e.observer->fileDone(file, slot, attempt);
  }
  void fileFailed(const upload::UploadFile& file, const upload::FileSlot& slot,
                  const util::Error& error) override {
    for (auto& e : all_) e.observer->fileFailed(file, slot, error);
  }
  void poolProgress(const upload::PoolProgress& progress) override {
    for (auto& e : all_) {
      // With a printer added as periodic false and a live block as true, a pool summary reaches
      // the block alone, while the other events still reach both.
      if (e.periodic) e.observer->poolProgress(progress);
    }
  }
  void transferDone(size_t files) override {
    for (auto& e : all_) e.observer->transferDone(files);
  }
  void uploadStep(const upload::UploadStepEvent& event) override {
    for (auto& e : all_) e.observer->uploadStep(event);
  }
  void fileStep(const upload::FileStepEvent& event) override {
    for (auto& e : all_) e.observer->fileStep(event);
  }
  void partStep(const upload::PartStepEvent& event) override {
    for (auto& e : all_) e.observer->partStep(event);
  }
  void nothingToResume(std::string_view folder) override {
    for (auto& e : all_) e.observer->nothingToResume(folder);
  }
  void resumeStarted(const upload::ResumeStart& start) override {
    for (auto& e : all_) e.observer->resumeStarted(start);
  }

 private:
  struct Entry {
    upload::UploadObserver* observer;
    bool periodic;
  };
  // Kept in the order of the add calls, which is the order of delivery.
  std::vector<Entry> all_;
};

}  // namespace orvak::commands
