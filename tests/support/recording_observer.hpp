#pragma once
// An upload observer that keeps what the engine reported about part retries, resumed files and
// warnings, one line per event, for tests to read after the transfer.

#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "upload/observer.hpp"
#include "util/text.hpp"

namespace orvak::testing {

class RecordingObserver final : public upload::UploadObserver {
 public:
  void partRetry(const upload::UploadFile& file, int64_t part, int64_t parts, std::chrono::milliseconds wait,
                 const util::Error& error) override {
    add(fmt::format("retry {} part {}/{} in {}: {}", file.RelativePath, part, parts, util::formatDuration(wait),
                    error.message()));
  }
  void fileResumed(const upload::UploadFile& file, int64_t part, int64_t parts, std::string_view uploadId) override {
    add(fmt::format("resume {} at part {}/{} ({})", file.RelativePath, part, parts, uploadId));
  }
  void note(logger::Level level, std::string_view text) override {
    if (level == logger::Level::Warning) add(fmt::format("note {}", text));
  }

  std::vector<std::string> events() const {
    std::lock_guard lock(mu_);
    return events_;
  }
  // How many events begin with the text ("retry", "resume", "note").
  size_t count(std::string_view prefix) const {
    size_t n = 0;
    for (const auto& e : events()) n += e.starts_with(prefix) ? 1 : 0;
    return n;
  }
  // The events as one text, a line each.
  std::string text() const {
    std::string out;
    for (const auto& e : events()) out += e + "\n";
    return out;
  }

 private:
  void add(std::string line) {
    std::lock_guard lock(mu_);
    events_.push_back(std::move(line));
  }
  mutable std::mutex mu_;
  std::vector<std::string> events_;
};

}  // namespace orvak::testing
