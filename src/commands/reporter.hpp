#pragma once
// The voice of one command run: the console logger with the run's verbose and quiet switches,
// handed to everything the command wires (the platform clients with their session exchanges,
// the builds service, the upload's orchestrator and engine through the console printer). What a
// line is decides whether it shows, here and in the logger's levels; nothing below the commands
// looks at the settings.
//
// Quiet mode (--quiet, and every --output json run) keeps warnings, errors, the lines of a
// command's result and its final summary; verbose mode adds the debug lines.

#include <memory>

#include "logger/logger.hpp"

namespace orvak::commands {

class Reporter {
 public:
  // Until start() the run speaks as a plain console: neither verbose nor quiet.
  Reporter();

  // Sets the switches once the run's settings are known, before anything is wired.
  void start(bool verbose, bool quiet);

  logger::Logger& log() const { return *log_; }
  // The same logger, for what keeps it beyond a call (a Client shared by the upload's workers).
  std::shared_ptr<logger::Logger> logger() const { return log_; }
  bool verbose() const { return log_->verbose(); }
  bool quiet() const { return log_->quiet(); }

  // A blank line between groups of progress lines: left out in quiet mode.
  void blankLine() const;
  // A blank line within a result or final summary: kept in quiet mode, left out while standard
  // output is kept for a document (which then is the result).
  void summaryBlankLine() const;

 private:
  std::shared_ptr<logger::Logger> log_;
};

}  // namespace orvak::commands
