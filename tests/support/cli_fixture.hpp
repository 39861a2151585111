#pragma once
// Runs build/orvak with a fresh HOME and working directory per test.

#include <gtest/gtest.h>

#include "support/run_orvak.hpp"
#include "support/temp_dir.hpp"

namespace orvak::testing {

class CliTest : public ::testing::Test {
 protected:
  RunResult run(const std::vector<std::string>& args, std::map<std::string, std::string> env = {},
                std::optional<std::string> stdinText = std::nullopt) {
    RunOptions o;
    o.home = home.path();
    o.cwd = cwd.empty() ? work.path() : cwd;
    o.env = std::move(env);
    o.stdinText = std::move(stdinText);
    return runOrvak(args, o);
  }

  TempDir home;
  TempDir work;
  std::string cwd;  // defaults to work
};

}  // namespace orvak::testing
