#pragma once
// Runs a piece of code in a child process whose standard input and output are a fresh
// pseudo-terminal (80 columns), the way a user's shell would start it, and lets the test read
// the screen and type keys at the other end. The child reports one line of text back.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

namespace orvak::interactive::testing {

inline bool sameMode(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag &&
         std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc));
}

class PtySession {
 public:
  // Starts `child` with NO_COLOR set; whatever it returns is the child's report.
  explicit PtySession(const std::function<std::string()>& child) {
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 24;
    if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) return;
    ::tcgetattr(slave_, &initialMode_);
    int report[2];
    if (::pipe(report) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(master_);
      ::close(report[0]);
      ::setsid();
      ::ioctl(slave_, TIOCSCTTY, 0);
      ::dup2(slave_, STDIN_FILENO);
      ::dup2(slave_, STDOUT_FILENO);
      ::setenv("NO_COLOR", "1", 1);
      std::string text = child();
      ssize_t ignored = ::write(report[1], text.data(), text.size());
      (void)ignored;
      ::_exit(0);
    }
    ::close(report[1]);
    report_ = report[0];
  }

  ~PtySession() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    for (int fd : {master_, slave_, report_}) {
      if (fd >= 0) ::close(fd);
    }
  }

  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  const termios& InitialMode() const { return initialMode_; }
  termios Mode() const {
    termios mode{};
    ::tcgetattr(slave_, &mode);
    return mode;
  }

  // Reads the child's output until `text` appears after what earlier waits consumed; false
  // after five seconds without it.
  bool WaitFor(const std::string& text) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
      size_t at = output_.find(text, consumed_);
      if (at != std::string::npos) {
        consumed_ = at + text.size();
        return true;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !readSome(static_cast<int>(left.count()))) return false;
    }
  }

  void Type(const std::string& keys) {
    ssize_t ignored = ::write(master_, keys.data(), keys.size());
    (void)ignored;
  }

  // Waits for the child to end; its report, and its wait status in `status`.
  std::string Finish(int& status) {
    std::string text;
    char buf[256];
    for (;;) {
      pollfd fds[2] = {{report_, POLLIN, 0}, {master_, POLLIN, 0}};
      if (::poll(fds, 2, 5000) <= 0) break;
      if (fds[1].revents & POLLIN) readSome(0);
      if (fds[0].revents & (POLLIN | POLLHUP)) {
        ssize_t n = ::read(report_, buf, sizeof buf);
        if (n <= 0) break;
        text.append(buf, static_cast<size_t>(n));
      }
    }
    if (::waitpid(pid_, &status, 0) == pid_) reaped_ = true;
    while (readSome(0)) {
    }
    return text;
  }

  const std::string& Output() const { return output_; }

 private:
  bool readSome(int timeoutMs) {
    pollfd fd{master_, POLLIN, 0};
    if (::poll(&fd, 1, timeoutMs) <= 0 || !(fd.revents & POLLIN)) return false;
    char buf[1024];
    ssize_t n = ::read(master_, buf, sizeof buf);
    if (n <= 0) return false;
    output_.append(buf, static_cast<size_t>(n));
    return true;
  }

  int master_ = -1;
  int slave_ = -1;
  int report_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
  termios initialMode_{};
  std::string output_;
  size_t consumed_ = 0;
};

}  // namespace orvak::interactive::testing
