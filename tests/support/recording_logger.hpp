#pragma once
// A logger that writes down each line it would print (marker and message) instead of printing
// it, with the verbose and quiet switches a test chooses; lines of several threads are kept
// whole.

#include <mutex>
#include <string>
#include <vector>

#include "logger/logger.hpp"

namespace orvak::testing {

class RecordingLogger final : public logger::Logger {
 public:
  explicit RecordingLogger(bool verbose = false, bool quiet = false)
      : verbose_(verbose), quiet_(quiet) {}
  bool verbose() const override { return verbose_; }
  bool quiet() const override { return quiet_; }

  std::vector<std::string> lines() const {
    std::lock_guard lock(mu_);
    return lines_;
  }

 protected:
  void write(logger::Level level, std::string_view message) override {
    std::lock_guard lock(mu_);
    lines_.push_back(std::string(logger::marker(level)).append(message));
  }

 private:
  const bool verbose_;
  const bool quiet_;
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

}  // namespace orvak::testing
