#pragma once
// Runs the built executable the way a user would: its own HOME and working directory, a clean
// environment, and the output streams and exit code captured.

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvak::testing {

struct RunOptions {
  std::string home;                        // HOME; required
  std::string cwd;                         // working directory; HOME when empty
  std::map<std::string, std::string> env;  // extra environment variables
  std::optional<std::string> stdinText;    // standard input; /dev/null when absent
  std::chrono::seconds timeout{120};
};

struct RunResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

RunResult runOrvak(const std::vector<std::string>& args, const RunOptions& options);
RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const RunOptions& options);

}  // namespace orvak::testing
