/*
 * Holds the logger of a run and prints the blank lines between its groups of output.
 */
#include "commands/reporter.hpp"

#include "util/console.hpp"

namespace orvak::commands {

Reporter::Reporter() : log_(logger::consoleLogger(false, false)) {}

void Reporter::start(bool verbose, bool quiet) {
  // Replaces the logger, so whoever took logger() earlier keeps the previous one.
  log_ = logger::consoleLogger(verbose, quiet);
}

void Reporter::blankLine() const {
  if (!quiet()) util::writeStdout("\n");
}

void Reporter::summaryBlankLine() const {
  if (!util::stdoutKeptForDocument()) util::writeStdout("\n");
}

}  // namespace orvak::commands
