// The live progress block on a real pseudo-terminal: lines scroll above it, it is redrawn in
// place, its last state stays and the terminal is left as it was found.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "commands/live_progress.hpp"
#include "interactive/is_interactive.hpp"
#include "interactive/pty_session.hpp"
#include "interactive/screen_emulator.hpp"
#include "interactive/terminal.hpp"
#include "util/console.hpp"

namespace orvak::commands {
namespace {

using interactive::testing::PtySession;
using interactive::testing::sameMode;
using interactive::testing::ScreenEmulator;

constexpr int64_t kLiveMiB = 1024 * 1024;

upload::UploadFile pakFile(int i, int64_t size) {
  upload::UploadFile f;
  f.relativePath = "Game/Content/chunk" + std::to_string(i) + ".pak";
  f.size = size;
  return f;
}

// Echo off for the whole upload, so that a line typed while the test reads the screen is never
// echoed (whenever it arrives), and the screen stays as the upload drew it; restored at the end.
class NoEcho {
 public:
  NoEcho() {
    ::tcgetattr(STDIN_FILENO, &saved_);
    termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  }
  ~NoEcho() { ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_); }

 private:
  termios saved_{};
};

// Waits for a line typed at the terminal, so the test can read the screen at that moment.
void pauseForTest() {
  char c = 0;
  while (::read(STDIN_FILENO, &c, 1) == 1 && c != '\n') {
  }
}

// A large upload reported as the engine reports it, with a clock that moves one second per
// redraw; the block is redrawn only when asked.
std::string largeUpload() {
  if (!interactive::outputIsLiveTerminal()) return "not a live terminal";
  NoEcho noEcho;
  auto terminal = interactive::openStdTerminal();
  ProgressClock::time_point clock{};
  LiveProgress live({[&] { return terminal->width(); }, interactive::colorWanted(),
                     [&] { return clock += std::chrono::seconds(1); },
                     std::chrono::milliseconds(0)});
  util::writeStdout("🔄 Starting file uploads\n");
  const int64_t big = 2048 * kLiveMiB;
  live.transferStarted({upload::TransferMode::Concurrent, 4, 4 * big, 32});
  for (int i = 0; i < 4; ++i) live.fileStarted(pakFile(i, big), upload::FileSlot::concurrent());
  for (int second = 0; second < 6; ++second) {
    for (int i = 0; i < 4; ++i) live.bytesSent(pakFile(i, big), 53 * kLiveMiB);
    live.refresh();
  }
  util::writeStdout("⚠️ Retrying part 3/21 of Game/Content/chunk2.pak\n");
  live.partRetry(pakFile(2, big), 3, 21, std::chrono::milliseconds(100),
                 util::Error("connection reset"));
  live.bytesSent(pakFile(0, big), big - 6 * 53 * kLiveMiB);
  live.fileDone(pakFile(0, big), upload::FileSlot::sequential(1, 4), 1);
  util::writeStdout("✅ Uploaded Game/Content/chunk0.pak\n");
  live.refresh();
  util::writeStdout("-- mid --\n");
  // The lines printed since the last drawing wait for the next one.
  live.refresh();
  pauseForTest();
  // Every byte sent; the last file waits for the platform to complete it.
  for (int i = 1; i < 4; ++i) live.bytesSent(pakFile(i, big), big - 6 * 53 * kLiveMiB);
  for (int i = 1; i < 3; ++i)
    live.fileDone(pakFile(i, big), upload::FileSlot::sequential(i + 1, 4), 1);
  live.fileCompleting(pakFile(3, big));
  util::writeStdout("-- completing --\n");
  live.refresh();
  pauseForTest();
  live.fileDone(pakFile(3, big), upload::FileSlot::sequential(4, 4), 1);
  live.transferDone(4);
  util::writeStdout("🎉 All files uploaded\n");
  return "ok";
}

TEST(LiveProgressOnAPseudoTerminal, LinesScrollAboveTheBlockAndItsLastStateStays) {
  PtySession pty(largeUpload);
  ASSERT_TRUE(pty.started());
  ASSERT_TRUE(pty.waitFor("-- mid --"));
  ASSERT_TRUE(pty.waitFor("\n"));
  ASSERT_TRUE(pty.waitFor("retries 1"));
  ScreenEmulator mid(80);
  mid.feed(pty.output());
  const std::string midScreen = mid.text();
  EXPECT_EQ(midScreen,
            "🔄 Starting file uploads\n"
            "⚠️ Retrying part 3/21 of Game/Content/chunk2.pak\n"
            "✅ Uploaded Game/Content/chunk0.pak\n"
            "-- mid --\n"
            "Uploading [██████████████░░░░░░░░░░░░░░░░░░░░░░░░░░]  36.6%  2.9 GB of 8.0 GB\n"
            "412.7 MB/s  ETA 13s  files 1/4  in flight 3  retries 1");
  pty.type("\n");
  ASSERT_TRUE(pty.waitFor("-- completing --"));
  ASSERT_TRUE(pty.waitFor("in flight 1"));
  ScreenEmulator completing(80);
  completing.feed(pty.output());
  EXPECT_THAT(completing.text(),
              ::testing::EndsWith(
                  "-- mid --\n-- completing --\n"
                  "Uploading [████████████████████████████████████████] 100.0%  8.0 GB of 8.0 GB\n"
                  "completing  files 3/4  in flight 1  retries 1"));
  pty.type("\n");

  int status = 0;
  EXPECT_EQ(pty.finish(status), "ok");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ScreenEmulator screen(80);
  screen.feed(pty.output());
  EXPECT_EQ(screen.text(),
            "🔄 Starting file uploads\n"
            "⚠️ Retrying part 3/21 of Game/Content/chunk2.pak\n"
            "✅ Uploaded Game/Content/chunk0.pak\n"
            "-- mid --\n"
            "-- completing --\n"
            "Uploading [████████████████████████████████████████] 100.0%  8.0 GB of 8.0 GB\n"
            "1001.3 MB/s  ETA 0s  files 4/4  in flight 0  retries 1\n"
            "🎉 All files uploaded");
  // Clean: the cursor at the start of a fresh line, shown, no colour without a wish for it,
  // no row that wrapped, and the terminal's mode untouched.
  EXPECT_EQ(screen.col(), 0);
  EXPECT_TRUE(screen.cursorVisible());
  EXPECT_FALSE(screen.reachedLastColumn());
  EXPECT_EQ(pty.output().find("\x1b[0m"), std::string::npos);
  EXPECT_TRUE(sameMode(pty.mode(), pty.initialMode()));
}

}  // namespace
}  // namespace orvak::commands
