/*
 * Runs the program named by ORVAK_BINARY through runProgram, passing arguments and options
 * unchanged.
 */
#include "support/run_orvak.hpp"

namespace orvak::testing {

RunResult runOrvak(const std::vector<std::string>& args, const RunOptions& options) {
  return runProgram(ORVAK_BINARY, args, options);
}

}  // namespace orvak::testing
