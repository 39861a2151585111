// The command line: the input, cut at NUL bytes or line breaks, is the argument list of a fresh
// root command. Nothing here reaches the network: no access token can be given (inputs with an
// argument that mentions a token, or --config, are skipped), HOME is an empty scratch directory
// that is also the working directory of each run and is emptied after it, the variables that would
// supply a token are unset, and the service addresses point at a closed local port should
// anything try. Standard input is empty and standard output discarded, so no prompt waits and no
// help text floods the run. Inputs that would run without end or walk the disk are skipped too:
// --poll (offline, polling retries until interrupted), and paths that leave the scratch directory.

#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

#include "cli/executor.hpp"
#include "commands/root.hpp"
#include "config/settings.hpp"
#include "fuzz_support.hpp"

using namespace orvak;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string& home = fuzz::scratchDir();
  setenv("HOME", home.c_str(), 1);
  for (const char* name : {"ACCESS_TOKEN", "ENVIRONMENT", "API_BASE_URL", "CLOUD_BUILDS_URL", "VERBOSE",
                           "ORVAK_ENVIRONMENT"}) {
    unsetenv(name);
  }
  setenv("ORVAK_API_BASE_URL", "http://127.0.0.1:9/api/v3", 1);
  setenv("ORVAK_CLOUD_BUILDS_URL", "http://127.0.0.1:9/cloud-builds", 1);
  int devnull = open("/dev/null", O_RDWR);
  if (devnull < 0 || dup2(devnull, 0) < 0 || dup2(devnull, 1) < 0) std::abort();
  close(devnull);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return -1;
  std::vector<std::string> args;
  std::string current;
  for (char c : fuzz::asText(data, size)) {
    if (c == '\0' || c == '\n') {
      args.push_back(std::move(current));
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) args.push_back(std::move(current));
  for (const auto& a : args) {
    if (a.find("token") != std::string::npos || a.starts_with("--config") || a.starts_with("--poll") ||
        a.find('/') != std::string::npos || a.find("..") != std::string::npos) {
      return -1;
    }
  }

  // The run's working directory is the scratch directory too (`config init` writes orvak.json
  // there, and orvak.json is looked for from there up to HOME); libFuzzer's own relative paths
  // need the process's directory back afterwards.
  int cwd = open(".", O_RDONLY | O_DIRECTORY);
  if (cwd < 0 || chdir(fuzz::scratchDir().c_str()) != 0) std::abort();

  config::setSettings(config::Settings());
  commands::GlobalFlags globals;
  auto root = commands::rootCommand(globals);
  cli::Outcome outcome = cli::execute(*root, args, [&globals] { return commands::initConfig(globals); });
  if (outcome.error) FUZZ_CHECK(!outcome.error->message().empty());

  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(fuzz::scratchDir(), ec)) {
    std::filesystem::remove_all(entry.path(), ec);
  }
  if (fchdir(cwd) != 0) std::abort();
  close(cwd);
  return 0;
}
