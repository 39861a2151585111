#pragma once
// The upload observer of the console: the lines `builds upload` prints while the engine works,
// one write per line (so lines of different workers never mix), debug lines in verbose mode.

#include <atomic>
#include <memory>

#include "logger/logger.hpp"
#include "upload/observer.hpp"

namespace orvak::commands {

class ConsolePrinter final : public upload::UploadObserver {
 public:
  // Every line shows as the logger's switches say: in quiet mode only the warnings and the
  // failures (marked "❌"); debug lines in verbose mode.
  explicit ConsolePrinter(std::shared_ptr<logger::Logger> log);

  void note(logger::Level level, std::string_view text) override;
  bool wantsDebug() const override { return log_->verbose(); }

  void scanStarted(std::string_view absoluteRoot, std::string_view rootName) override;
  void entrySkipped(const upload::SkippedEntry& entry) override;
  void checksumStarted(const upload::UploadFile& file) override;
  void fileScanned(const upload::UploadFile& file) override;
  void scanDone(const upload::DirectoryScan& scan) override;

  void transferStarted(const upload::TransferStart& start) override;
  void fileStarted(const upload::UploadFile& file, const upload::FileSlot& slot) override;
  void partRetry(const upload::UploadFile& file, int64_t part, int64_t parts,
                 std::chrono::milliseconds wait, const util::Error& error) override;
  void fileResumed(const upload::UploadFile& file, int64_t part, int64_t parts,
                   std::string_view uploadId) override;
  void attemptFailed(const upload::UploadFile& file, int attempt,
                     const util::Error& error) override;
  void fileRetry(const upload::UploadFile& file, int attempt, int maxAttempts,
                 std::chrono::milliseconds wait) override;
  void fileDone(const upload::UploadFile& file, const upload::FileSlot& slot, int attempt) override;
  void fileFailed(const upload::UploadFile& file, const upload::FileSlot& slot,
                  const util::Error& error) override;
  void poolProgress(const upload::PoolProgress& progress) override;
  void transferDone(size_t files) override;
  void uploadStep(const upload::UploadStepEvent& event) override;
  void fileStep(const upload::FileStepEvent& event) override;
  void partStep(const upload::PartStepEvent& event) override;
  void nothingToResume(std::string_view folder) override;
  void resumeStarted(const upload::ResumeStart& start) override;

 private:
  // Writes a line of the given kind when the logger shows that kind.
  void line(logger::Level kind, const std::string& text) const;

  std::shared_ptr<logger::Logger> log_;
  // How the directory is sent: the closing line differs.
  std::atomic<upload::TransferMode> mode_{upload::TransferMode::Concurrent};
};

}  // namespace orvak::commands
