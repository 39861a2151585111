/*
 * Turns the value of --access-token into the token itself. A value other than "-" passes through
 * untouched; for "-" the token is typed at a hidden prompt when the run is interactive, and
 * otherwise, or when raw mode is refused, read as a line from std::cin. Both ways meet in the same
 * trimming and the same check for an empty line.
 */
#include "commands/token_input.hpp"

#include <iostream>
#include <optional>

#include "interactive/is_interactive.hpp"
#include "interactive/terminal.hpp"
#include "util/console.hpp"

namespace orvak::commands {
namespace {

// On a terminal the token is typed as a password is: echo off, one line, Backspace erases.
// Empty when standard input is no terminal after all (raw mode refused): read it plainly then.
util::Result<std::optional<std::string>> readFromTerminal() {
  auto terminal = interactive::openStdTerminal();
  if (!terminal->enterRawMode()) return std::optional<std::string>();
  util::writeStderr("Access token (input hidden): ");
  std::string line;
  util::Status status;
  while (true) {
    auto byte = terminal->readByte();
    if (!byte) {
      status = util::fail(byte.error());
      break;
    }
    // The end of input finishes the line just as Enter does, keeping what was typed so far.
    if (!*byte || **byte == '\r' || **byte == '\n') break;
    if (**byte == 3) {  // Ctrl+C
      status = util::fail(util::Error("interrupted"));
      break;
    }
    if (**byte == 0x7f || **byte == '\b') {
      if (!line.empty()) line.pop_back();
      continue;
    }
    line.push_back(static_cast<char>(**byte));
  }
  // The loop is left only by break, so errors and Ctrl+C also pass here and the terminal gets its
  // mode back before the function returns.
  terminal->restoreMode();
  util::writeStderr("\n");
  if (!status) return util::fail(status.error());
  return std::optional<std::string>(std::move(line));
}

}  // namespace

util::Result<std::string> accessTokenFromFlag(const std::string& value) {
  if (value != "-") return value;
  std::string line;
  std::optional<std::string> typed;
  if (interactive::isInteractive()) {
    auto read = readFromTerminal();
    if (!read) return util::fail(read.error());
    typed = std::move(*read);
  }
  // An empty line typed at the prompt still counts as typed: it goes to the error below instead of
  // starting a second read.
  if (typed) {
    line = std::move(*typed);
  } else {
    std::getline(std::cin, line);
  }
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  if (line.empty()) {
    return util::fail(
        util::Error("--access-token - reads the token from standard input, which gave an empty "
                    "line: pipe the token in, as in "
                    "'printenv ORVAK_TOKEN | orvak auth set-token --access-token -'"));
  }
  return line;
}

}  // namespace orvak::commands
