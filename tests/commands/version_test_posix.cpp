// `orvak version` tells the build as it was made: the compiler that built it, the day, and the
// commit of the source tree (cmake/build_info.cmake writes the last two at build time).
#include <fstream>
#include <regex>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/cli_fixture.hpp"

namespace orvak::testing {
namespace {

using ::testing::HasSubstr;

class VersionTest : public CliTest {
 protected:
  // Runs a shell script in `dir` with git's identity set; returns standard output.
  RunResult sh(const std::string& script, const std::map<std::string, std::string>& env = {}) {
    RunOptions o;
    o.home = home.path();
    o.cwd = work.path();
    o.env = env;
    o.env["PATH"] = "/usr/local/bin:/usr/bin:/bin";
    o.env["GIT_CONFIG_NOSYSTEM"] = "1";
    o.env["GIT_AUTHOR_NAME"] = o.env["GIT_COMMITTER_NAME"] = "dev";
    o.env["GIT_AUTHOR_EMAIL"] = o.env["GIT_COMMITTER_EMAIL"] = "dev@example.com";
    auto r = runProgram("/bin/bash", {"-c", "set -e; " + script}, o);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r;
  }
  // The stamp the build script writes for a source tree.
  std::string stamp(const std::string& dir, const std::map<std::string, std::string>& env = {}) {
    sh(std::string(ORVAK_TEST_CMAKE) + " -DSOURCE_DIR=" + dir + " -DOUTPUT=" +
           work.at("stamp.cpp") + " -P " + ORVAK_SOURCE_DIR "/cmake/build_info.cmake",
       env);
    std::ifstream in(work.at("stamp.cpp"));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

TEST_F(VersionTest, TheLinesOfThisBuild) {
  auto r = run({"version"});
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  // The compiler as CMake found it for this build; a date; a commit or the word that there was
  // none.
  EXPECT_TRUE(std::regex_match(
      r.out, std::regex("Orvak CLI v1\\.4\\.21\n"
                        "Compiler: (GCC|Clang) " +
                        std::regex_replace(std::string(ORVAK_TEST_COMPILER_VERSION),
                                           std::regex("\\."), "\\.") +
                        "\n"
                        "Build date: 20[0-9]{2}-[01][0-9]-[0-3][0-9]\n"
                        "Commit: ([0-9a-f]{12}( \\(modified\\))?|unknown \\(not built from a git "
                        "checkout\\))\n")))
      << r.out;
}

TEST_F(VersionTest, TheBuildScriptNamesTheCommitAndTheDay) {
  // Outside a checkout (even inside another repository's folder), in a fresh one, after a
  // change to a tracked file; the day from SOURCE_DATE_EPOCH when it is set.
  sh("mkdir plain tree && git init -q outer && mkdir outer/sub");
  const std::map<std::string, std::string> epoch{{"SOURCE_DATE_EPOCH", "1709647629"}};
  EXPECT_THAT(stamp(work.at("plain"), epoch), HasSubstr("kBuildCommit = \"\";"));
  EXPECT_THAT(stamp(work.at("plain"), epoch), HasSubstr("kBuildDate = \"2024-03-05\";"));
  EXPECT_THAT(stamp(work.at("outer/sub")), HasSubstr("kBuildCommit = \"\";"));

  auto head =
      sh("cd tree && git init -q && echo a > f && git add f && git commit -qm one && "
         "git rev-parse --short=12 HEAD");
  const std::string commit = head.out.substr(0, 12);
  EXPECT_THAT(stamp(work.at("tree")), HasSubstr("kBuildCommit = \"" + commit + "\";"));
  sh("echo untracked > tree/new");  // not part of the build's tracked files
  EXPECT_THAT(stamp(work.at("tree")), HasSubstr("kBuildCommit = \"" + commit + "\";"));
  sh("echo b > tree/f");
  EXPECT_THAT(stamp(work.at("tree")), HasSubstr("kBuildCommit = \"" + commit + " (modified)\";"));
}

}  // namespace
}  // namespace orvak::testing
