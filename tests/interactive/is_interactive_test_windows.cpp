#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "interactive/is_interactive.hpp"
#include "support/temp_dir.hpp"
#include "util/win32.hpp"

namespace orvak::interactive {
namespace {

// Puts `h` in the place of standard input for as long as it lives.
class StdinReplaced {
 public:
  explicit StdinReplaced(HANDLE h) : saved_(GetStdHandle(STD_INPUT_HANDLE)) {
    SetStdHandle(STD_INPUT_HANDLE, h);
  }
  ~StdinReplaced() { SetStdHandle(STD_INPUT_HANDLE, saved_); }

 private:
  HANDLE saved_;
};

HANDLE openForReading(const std::string& path) {
  return CreateFileW(util::toWide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
}

TEST(IsInteractive, OnlyAConsoleCounts) {
  orvak::testing::TempDir dir;
  HANDLE regular = openForReading(dir.write("answers.txt", "abc\n"));
  HANDLE nul = openForReading("NUL");  // a character device that the C runtime's _isatty accepts
  HANDLE pipeRead = nullptr, pipeWrite = nullptr;
  ASSERT_TRUE(CreatePipe(&pipeRead, &pipeWrite, nullptr, 0));
  ASSERT_NE(regular, INVALID_HANDLE_VALUE);
  ASSERT_NE(nul, INVALID_HANDLE_VALUE);

  struct Case {
    const char* name;
    HANDLE handle;
    bool want;
  } cases[] = {
      {"NUL", nul, false},
      {"pipe", pipeRead, false},
      {"regular file", regular, false},
      {"no handle", nullptr, false},
      {"invalid", INVALID_HANDLE_VALUE, false},
  };
  for (const auto& c : cases) {
    StdinReplaced replaced(c.handle);
    EXPECT_EQ(isInteractive(), c.want) << c.name;
  }
  for (HANDLE h : {regular, nul, pipeRead, pipeWrite}) CloseHandle(h);

  // The console's input buffer, when the test program has a console or can get one.
  if (GetConsoleWindow() == nullptr && !AllocConsole())
    GTEST_SKIP() << "the console case: no console to be had";
  HANDLE console = openForReading("CONIN$");
  if (console == INVALID_HANDLE_VALUE) GTEST_SKIP() << "the console case: CONIN$ can't be opened";
  {
    StdinReplaced replaced(console);
    EXPECT_TRUE(isInteractive()) << "console";
  }
  CloseHandle(console);
}

}  // namespace
}  // namespace orvak::interactive
