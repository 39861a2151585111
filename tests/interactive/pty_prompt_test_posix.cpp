// The prompts on a real pseudo-terminal: keys typed at the other end, the screen read back, and
// the terminal's mode checked while a prompt is open and after it is gone.

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "interactive/terminal_prompt_ui.hpp"
#include "pty_session.hpp"
#include "screen_emulator.hpp"

namespace orvak::interactive {
namespace {

using testing::PtySession;
using testing::sameMode;
using testing::ScreenEmulator;

// All three flags must be off: without ICANON keys arrive before Enter, without ECHO the terminal
// does not print them itself, and without ISIG Ctrl+C arrives as the byte 0x03 instead of raising
// SIGINT.
bool isRaw(const termios& mode) {
  return (mode.c_lflag & (ICANON | ECHO | ISIG)) == 0;
}

// The answer, or "error:" and the error's message (with "+interrupt" when it is ErrInterrupt).
template <class T>
std::string reportOf(const util::Result<T>& r) {
  if (!r) {
    return "error:" + r.error().message() + (r.error().is(ErrInterrupt) ? "+interrupt" : "");
  }
  // Chosen at compile time, because a bool can't be returned as a string and a string can't be the
  // condition of the other branch.
  if constexpr (std::is_same_v<T, bool>) {
    return *r ? "yes" : "no";
  } else {
    return *r;
  }
}

// Runs in the child, where standard input is the pseudo-terminal. `before` must be read before the
// first prompt opens; an unchanged mode adds nothing to the report.
std::string modeCheck(const termios& before) {
  termios after{};
  ::tcgetattr(STDIN_FILENO, &after);
  return sameMode(before, after) ? "" : "(mode changed)";
}

TEST(PromptsOnAPseudoTerminal, AnswerDefaultSelectConfirmAndRestoreTheMode) {
  // This code runs in a forked child, where a failed expectation would not reach the test's
  // process, so all findings travel back as one string.
  PtySession pty([] {
    termios before{};
    ::tcgetattr(STDIN_FILENO, &before);
    auto ui = terminalPromptUI();
    std::string report;
    report +=
        reportOf(ui->input({"Enter Game ID:", "", "", {required()}})) + modeCheck(before) + "|";
    report += reportOf(ui->input({"Enter SDK version:", "4.0.21", "", {required()}})) +
              modeCheck(before) + "|";
    report +=
        reportOf(ui->select({"Select build type:", {"minor", "major"}, std::nullopt, "", 7})) +
        modeCheck(before) + "|";
    report += reportOf(ui->confirm({"Proceed with upload?", true, ""})) + modeCheck(before);
    return report;
  });
  ASSERT_TRUE(pty.started());

  // Waiting for the text before typing ensures that the prompt is open when its mode is read and
  // the keys arrive.
  ASSERT_TRUE(pty.waitFor("? Enter Game ID: "));
  EXPECT_TRUE(isRaw(pty.mode())) << "no raw mode while the prompt is open";
  pty.type("\r");
  ASSERT_TRUE(pty.waitFor("Value is required"));
  pty.type("abc\r");
  ASSERT_TRUE(pty.waitFor("? Enter SDK version: (4.0.21) "));
  pty.type("\r");
  ASSERT_TRUE(pty.waitFor("> minor"));
  EXPECT_TRUE(isRaw(pty.mode()));
  pty.type("\x1b[B");
  ASSERT_TRUE(pty.waitFor("> major"));
  pty.type("\r");
  ASSERT_TRUE(pty.waitFor("? Proceed with upload? (Y/n) "));
  pty.type("\r");

  int status = 0;
  // A mode left changed by any of the four prompts would show up inside this string.
  EXPECT_EQ(pty.finish(status), "abc|4.0.21|major|yes");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(sameMode(pty.mode(), pty.initialMode()));

  // The width matches the pseudo-terminal's 80 columns. Playing the output back leaves only what
  // stays on the screen, so the refusal, the default's hint and the option list must have been
  // erased.
  ScreenEmulator screen(80);
  screen.feed(pty.output());
  EXPECT_EQ(screen.text(),
            "? Enter Game ID: abc\n? Enter SDK version: 4.0.21\n? Select build type: major\n"
            "? Proceed with upload? Yes");
}

TEST(PromptsOnAPseudoTerminal, CtrlCAndCtrlDEndThePromptAndRestoreTheMode) {
  struct Case {
    // The missing "+interrupt" in the second report shows that Ctrl+D ends the prompt with an
    // error other than ErrInterrupt.
    std::string keys, report;
  } cases[] = {
      {"ab\x03", "error:interrupt+interrupt"},
      {"\x04", "error:EOF"},
  };
  for (const auto& c : cases) {
    PtySession pty([] {
      termios before{};
      ::tcgetattr(STDIN_FILENO, &before);
      auto ui = terminalPromptUI();
      return reportOf(ui->input({"Name:", "", "", {}})) + modeCheck(before);
    });
    ASSERT_TRUE(pty.started());
    ASSERT_TRUE(pty.waitFor("? Name: "));
    pty.type(c.keys);
    int status = 0;
    EXPECT_EQ(pty.finish(status), c.report);
    EXPECT_TRUE(sameMode(pty.mode(), pty.initialMode())) << c.report;
  }
}

TEST(PromptsOnAPseudoTerminal, TerminatingSignalRestoresTheModeAndEndsTheProcess) {
  for (int signo : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(signo));
    PtySession pty([] {
      auto ui = terminalPromptUI();
      return reportOf(ui->select({"Pick:", {"a", "b"}, std::nullopt, "", 7}));
    });
    ASSERT_TRUE(pty.started());
    ASSERT_TRUE(pty.waitFor("> a"));
    // The signal has to arrive while the mode is raw, or the check that it was restored would
    // prove nothing.
    ASSERT_TRUE(isRaw(pty.mode()));
    ::kill(pty.pid(), signo);
    int status = 0;
    // The child dies before its function returns, so nothing is written to the report.
    EXPECT_EQ(pty.finish(status), "");
    // The process must end by the signal itself, not by a normal exit, so that its parent can see
    // the cause.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signo) << "status " << status;
    EXPECT_TRUE(sameMode(pty.mode(), pty.initialMode()));
    // This sequence makes the cursor visible again.
    EXPECT_NE(pty.output().find("\x1b[?25h"), std::string::npos) << "cursor left hidden";
  }
}

}  // namespace
}  // namespace orvak::interactive
