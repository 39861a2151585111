#pragma once
// A scripted terminal: the keys to read are given up front, everything drawn is kept, and the
// raw-mode calls are counted so a test can see the terminal restored on every way out.

#include <memory>
#include <optional>
#include <string>

#include "interactive/terminal.hpp"

namespace orvak::interactive::testing {

struct FakeTerminalState {
  std::string input;
  size_t readPos = 0;
  std::string output;
  int width = 80;
  bool raw = false;
  int rawEntries = 0;
  bool readOutsideRawMode = false;
  std::optional<util::Error> rawModeError;  // enterRawMode fails with it
  std::optional<util::Error> readError;     // readByte fails with it once the input is used up
};

class FakeTerminal final : public Terminal {
 public:
  explicit FakeTerminal(std::shared_ptr<FakeTerminalState> state) : state_(std::move(state)) {}

  util::Status enterRawMode() override {
    if (state_->rawModeError) return util::fail(*state_->rawModeError);
    state_->raw = true;
    ++state_->rawEntries;
    return {};
  }
  void restoreMode() override { state_->raw = false; }

  util::Result<std::optional<unsigned char>> readByte() override {
    if (!state_->raw) state_->readOutsideRawMode = true;
    if (state_->readPos < state_->input.size()) {
      return static_cast<unsigned char>(state_->input[state_->readPos++]);
    }
    if (state_->readError) return util::fail(*state_->readError);
    return std::nullopt;
  }

  void write(std::string_view text) override { state_->output += text; }
  int width() override { return state_->width; }

 private:
  std::shared_ptr<FakeTerminalState> state_;
};

}  // namespace orvak::interactive::testing
