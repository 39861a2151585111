/*
 * Checks isInteractive() with different descriptors swapped in as standard input: /dev/null, a
 * pipe, a regular file and a closed descriptor must be refused, the slave end of a pseudo-terminal
 * accepted. The test opens everything first; then, case by case, a StdinReplaced puts one
 * descriptor on number 0 and its destructor puts the saved one back.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "interactive/is_interactive.hpp"
#include "support/temp_dir.hpp"

namespace orvak::interactive {
namespace {

// Puts `fd` (or nothing, when -1) in the place of standard input for as long as it lives.
class StdinReplaced {
 public:
  // The copy is taken in the initializer, before the body overwrites or closes descriptor 0, since
  // afterwards nothing would lead back to the original input.
  explicit StdinReplaced(int fd) : saved_(::dup(STDIN_FILENO)) {
    if (fd >= 0) {
      ::dup2(fd, STDIN_FILENO);
    } else {
      ::close(STDIN_FILENO);
    }
  }
  ~StdinReplaced() {
    ::dup2(saved_, STDIN_FILENO);
    ::close(saved_);
  }

 private:
  int saved_;
};

TEST(IsInteractive, OnlyATerminalCounts) {
  orvak::testing::TempDir dir;
  std::string file = dir.write("answers.txt", "abc\n");
  int pipeFds[2] = {-1, -1};
  ASSERT_EQ(::pipe(pipeFds), 0);
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  int devNull = ::open("/dev/null", O_RDONLY);
  int regular = ::open(file.c_str(), O_RDONLY);
  ASSERT_GE(devNull, 0);
  ASSERT_GE(regular, 0);

  struct Case {
    const char* name;
    int fd;
    bool want;
  } cases[] = {
      {"/dev/null", devNull, false},    {"pipe", pipeFds[0], false},
      {"regular file", regular, false}, {"closed", -1, false},
      {"pseudo-terminal", slave, true},
  };
  for (const auto& c : cases) {
    StdinReplaced replaced(c.fd);
    EXPECT_EQ(isInteractive(), c.want) << c.name;
  }
  for (int fd : {pipeFds[0], pipeFds[1], master, slave, devNull, regular}) ::close(fd);
}

}  // namespace
}  // namespace orvak::interactive
