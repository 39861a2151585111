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

 private:
  std::unique_ptr<logger::Logger> log_;
};

}  // namespace orvak::commands
