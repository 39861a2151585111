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
  explicit ConsolePrinter(bool verbose);
  // Verbose as the process-wide setting says.
  ConsolePrinter();

  void note(logger::Level level, std::string_view text) override;
  bool wantsDebug() const override { return log_->verbose(); }
  // "🔄 Retrying part 7/2,048 of Data/big.pak in 2s: <error>"
  void partRetry(const upload::UploadFile& file, int64_t part, int64_t parts, std::chrono::milliseconds wait,
                 const util::Error& error) override;
  // "🔄 Resuming Data/big.pak at part 1,213/2,048 (upload ID <id>)"
  void fileResumed(const upload::UploadFile& file, int64_t part, int64_t parts, std::string_view uploadId) override;

 private:
  std::unique_ptr<logger::Logger> log_;
};

}  // namespace orvak::commands
