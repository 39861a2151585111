#pragma once
// The terminal under the prompts: the operating system's part of them. Keys are read from
// standard input one byte at a time and drawing goes to standard output. One backend per
// platform (terminal_posix.cpp); the prompts take a Terminal so tests can script one.

#include <memory>
#include <optional>
#include <string_view>

#include "util/error.hpp"

namespace orvak::interactive {

class Terminal {
 public:
  virtual ~Terminal() = default;

  // Puts standard input into raw mode: no echo, no line buffering, and Ctrl+C, Ctrl+D and the
  // arrow keys arrive as bytes. Until restoreMode, a terminating signal (SIGTERM, SIGHUP, ...)
  // first restores the terminal and then ends the process with its default action.
  virtual util::Status enterRawMode() = 0;
  // Returns the terminal to the mode enterRawMode found; does nothing outside raw mode.
  virtual void restoreMode() = 0;

  // The next byte of input; std::nullopt at the end of the input.
  virtual util::Result<std::optional<unsigned char>> readByte() = 0;
  // Draws text (already holding any escape sequences) in one write.
  virtual void write(std::string_view text) = 0;
  // The window's width in columns; 80 when it cannot be known.
  virtual int width() = 0;
};

// The process's own terminal: standard input and standard output.
std::unique_ptr<Terminal> openStdTerminal();

}  // namespace orvak::interactive
