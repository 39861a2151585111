#include <array>
#include <cerrno>
#include <csignal>

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "interactive/terminal.hpp"
#include "util/console.hpp"
#include "util/system_error.hpp"

namespace orvak::interactive {
namespace {

// Signals whose default action ends the process while a prompt holds the terminal in raw mode.
// Ctrl+C itself arrives as a byte then; these come from elsewhere (kill, a closed window).
constexpr std::array<int, 4> kTerminatingSignals = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};

// The mode to restore from a signal handler. Only one prompt is open at a time in a process.
struct termios gSavedMode;
volatile sig_atomic_t gRawActive = 0;
std::array<struct sigaction, kTerminatingSignals.size()> gPreviousActions;
std::array<bool, kTerminatingSignals.size()> gInstalled{};

// Async-signal-safe: tcsetattr, write, sigaction and raise only.
void restoreAndReraise(int signo) {
  if (gRawActive) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &gSavedMode);
    gRawActive = 0;
    // Show the cursor again and leave the shell a fresh line.
    constexpr char kTail[] = "\x1b[?25h\r\n";
    ssize_t ignored = ::write(STDOUT_FILENO, kTail, sizeof kTail - 1);
    (void)ignored;
  }
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(signo, &dfl, nullptr);
  // Delivered with the default action as soon as the handler returns and unblocks it.
  ::raise(signo);
}

void installHandlers() {
  for (size_t i = 0; i < kTerminatingSignals.size(); ++i) {
    struct sigaction previous {};
    ::sigaction(kTerminatingSignals[i], nullptr, &previous);
    gInstalled[i] = false;
    // A signal the process ignores (as under nohup) stays ignored.
    if (previous.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = restoreAndReraise;
    sigemptyset(&action.sa_mask);
    for (int s : kTerminatingSignals) sigaddset(&action.sa_mask, s);
    if (::sigaction(kTerminatingSignals[i], &action, &gPreviousActions[i]) == 0) {
      gInstalled[i] = true;
    }
  }
}

void removeHandlers() {
  for (size_t i = 0; i < kTerminatingSignals.size(); ++i) {
    if (gInstalled[i]) ::sigaction(kTerminatingSignals[i], &gPreviousActions[i], nullptr);
    gInstalled[i] = false;
  }
}

class PosixTerminal final : public Terminal {
 public:
  ~PosixTerminal() override { restoreMode(); }

  util::Status enterRawMode() override {
    if (raw_) return {};
    struct termios mode {};
    if (::tcgetattr(STDIN_FILENO, &mode) != 0) {
      return util::fail(
          util::errorf("failed to read the terminal mode: {}", util::errnoText(errno)));
    }
    struct termios raw = mode;
    // Keys arrive one by one, unechoed, with Ctrl+C, Ctrl+D, Ctrl+S and Enter as plain bytes.
    // Output processing stays on; the prompts write "\r\n" anyway.
    raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP | BRKINT);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;

    gSavedMode = mode;
    gRawActive = 1;
    installHandlers();
    // TCSANOW keeps keys typed ahead of the prompt.
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) {
      int err = errno;
      gRawActive = 0;
      removeHandlers();
      return util::fail(
          util::errorf("failed to put the terminal into raw mode: {}", util::errnoText(err)));
    }
    raw_ = true;
    return {};
  }

  void restoreMode() override {
    if (!raw_) return;
    raw_ = false;
    // Block the handled signals so a handler never sees half-restored state.
    sigset_t block, previous;
    sigemptyset(&block);
    for (int s : kTerminatingSignals) sigaddset(&block, s);
    ::sigprocmask(SIG_BLOCK, &block, &previous);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &gSavedMode);
    gRawActive = 0;
    removeHandlers();
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
  }

  util::Result<std::optional<unsigned char>> readByte() override {
    unsigned char byte = 0;
    for (;;) {
      ssize_t n = ::read(STDIN_FILENO, &byte, 1);
      if (n == 1) return byte;
      if (n == 0) return std::nullopt;
      if (errno == EINTR) continue;
      return util::fail(util::errorf("failed to read the terminal: {}", util::errnoText(errno)));
    }
  }

  void write(std::string_view text) override { util::writeStdout(text); }

  int width() override {
    struct winsize size {};
    for (int fd : {STDOUT_FILENO, STDIN_FILENO}) {
      if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    }
    return 80;
  }

 private:
  bool raw_ = false;
};

}  // namespace

std::unique_ptr<Terminal> openStdTerminal() {
  return std::make_unique<PosixTerminal>();
}

}  // namespace orvak::interactive
