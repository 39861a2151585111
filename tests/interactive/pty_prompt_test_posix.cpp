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

bool isRaw(const termios& mode) {
  return (mode.c_lflag & (ICANON | ECHO | ISIG)) == 0;
}

// The answer, or "error:" and the error's message (with "+interrupt" when it is ErrInterrupt).
template <class T>
std::string reportOf(const util::Result<T>& r) {
  if (!r) {
    return "error:" + r.error().message() + (r.error().is(ErrInterrupt) ? "+interrupt" : "");
  }
  if constexpr (std::is_same_v<T, bool>) {
    return *r ? "yes" : "no";
  } else {
    return *r;
  }
}

std::string modeCheck(const termios& before) {
  termios after{};
  ::tcgetattr(STDIN_FILENO, &after);
  return sameMode(before, after) ? "" : "(mode changed)";
}

TEST(PromptsOnAPseudoTerminal, AnswerDefaultSelectConfirmAndRestoreTheMode) {
  PtySession pty([] {
    termios before{};
    ::tcgetattr(STDIN_FILENO, &before);
    auto ui = terminalPromptUI();
    std::string report;
    report +=
        reportOf(ui->Input({"Enter Game ID:", "", "", {Required()}})) + modeCheck(before) + "|";
    report += reportOf(ui->Input({"Enter SDK version:", "4.0.21", "", {Required()}})) +
              modeCheck(before) + "|";
    report +=
        reportOf(ui->Select({"Select build type:", {"minor", "major"}, std::nullopt, "", 7})) +
        modeCheck(before) + "|";
    report += reportOf(ui->Confirm({"Proceed with upload?", true, ""})) + modeCheck(before);
    return report;
  });
  ASSERT_TRUE(pty.Started());

  ASSERT_TRUE(pty.WaitFor("? Enter Game ID: "));
  EXPECT_TRUE(isRaw(pty.Mode())) << "no raw mode while the prompt is open";
  pty.Type("\r");
  ASSERT_TRUE(pty.WaitFor("Value is required"));
  pty.Type("abc\r");
  ASSERT_TRUE(pty.WaitFor("? Enter SDK version: (4.0.21) "));
  pty.Type("\r");
  ASSERT_TRUE(pty.WaitFor("> minor"));
  EXPECT_TRUE(isRaw(pty.Mode()));
  pty.Type("\x1b[B");
  ASSERT_TRUE(pty.WaitFor("> major"));
  pty.Type("\r");
  ASSERT_TRUE(pty.WaitFor("? Proceed with upload? (Y/n) "));
  pty.Type("\r");

  int status = 0;
  EXPECT_EQ(pty.Finish(status), "abc|4.0.21|major|yes");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(sameMode(pty.Mode(), pty.InitialMode()));

  ScreenEmulator screen(80);
  screen.Feed(pty.Output());
  EXPECT_EQ(screen.Text(),
            "? Enter Game ID: abc\n? Enter SDK version: 4.0.21\n? Select build type: major\n"
            "? Proceed with upload? Yes");
}

TEST(PromptsOnAPseudoTerminal, CtrlCAndCtrlDEndThePromptAndRestoreTheMode) {
  struct Case {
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
      return reportOf(ui->Input({"Name:", "", "", {}})) + modeCheck(before);
    });
    ASSERT_TRUE(pty.Started());
    ASSERT_TRUE(pty.WaitFor("? Name: "));
    pty.Type(c.keys);
    int status = 0;
    EXPECT_EQ(pty.Finish(status), c.report);
    EXPECT_TRUE(sameMode(pty.Mode(), pty.InitialMode())) << c.report;
  }
}

TEST(PromptsOnAPseudoTerminal, TerminatingSignalRestoresTheModeAndEndsTheProcess) {
  for (int signo : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(signo));
    PtySession pty([] {
      auto ui = terminalPromptUI();
      return reportOf(ui->Select({"Pick:", {"a", "b"}, std::nullopt, "", 7}));
    });
    ASSERT_TRUE(pty.Started());
    ASSERT_TRUE(pty.WaitFor("> a"));
    ASSERT_TRUE(isRaw(pty.Mode()));
    ::kill(pty.Pid(), signo);
    int status = 0;
    EXPECT_EQ(pty.Finish(status), "");
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signo) << "status " << status;
    EXPECT_TRUE(sameMode(pty.Mode(), pty.InitialMode()));
    EXPECT_NE(pty.Output().find("\x1b[?25h"), std::string::npos) << "cursor left hidden";
  }
}

}  // namespace
}  // namespace orvak::interactive
