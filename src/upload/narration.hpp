#pragma once
// The engine's narration as a Logger: lines go to the observer's note(), and debug lines are
// formatted only when the observer wants them.

#include "logger/logger.hpp"
#include "upload/observer.hpp"

namespace orvak::upload {

class Narration final : public logger::Logger {
 public:
  explicit Narration(UploadObserver& observer) : observer_(observer) {}
  bool verbose() const override { return observer_.wantsDebug(); }
  // Every line reaches the observer, which decides what quiet mode shows.
  bool quiet() const override { return false; }

 protected:
  void write(logger::Level level, std::string_view message) override {
    observer_.note(level, message);
  }

 private:
  UploadObserver& observer_;
};

}  // namespace orvak::upload
