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
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace orvak::interactive::testing {

inline bool sameMode(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag &&
         std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc));
}

// A program to run on the terminal. Everything the child needs is made before the fork, so the
// child calls nothing but what is safe after a fork of a process with threads: a thread of the
// test (an in-process server's, say) may hold the allocator's lock at that moment, and any
// allocation in the child would then wait forever.
struct PtyProgram {
  std::vector<std::string> argv;                         // argv[0]: the program's path
  std::vector<std::pair<std::string, std::string>> env;  // set over the test's environment
  std::string cwd;                                       // empty: the test's
  bool stderrToTerminal = true;                          // the terminal shows both streams
};

class PtySession {
 public:
  // Starts `child` with NO_COLOR set; whatever it returns is the child's report. The child runs
  // code of the test after the fork: only for tests without threads of their own.
  explicit PtySession(const std::function<std::string()>& child) {
    int report[2];
    if (!openTerminal(report)) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      enterChild(report);
      ::setenv("NO_COLOR", "1", 1);
      std::string text = child();
      ssize_t ignored = ::write(report[1], text.data(), text.size());
      (void)ignored;
      ::_exit(0);
    }
    ::close(report[1]);
    report_ = report[0];
  }

  // Runs the program with NO_COLOR set; the report says "chdir failed" or "exec failed".
  explicit PtySession(const PtyProgram& program) {
    std::vector<std::string> env = {"NO_COLOR=1"};
    for (const auto& [key, value] : program.env) env.push_back(key + "=" + value);
    for (char** e = environ; *e != nullptr; ++e) {
      std::string entry = *e;
      std::string key = entry.substr(0, entry.find('='));
      bool overridden = key == "NO_COLOR";
      for (const auto& set : program.env) overridden = overridden || set.first == key;
      if (!overridden) env.push_back(std::move(entry));
    }
    std::vector<std::string> args = program.argv;
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const char* cwd = program.cwd.empty() ? nullptr : program.cwd.c_str();

    int report[2];
    if (!openTerminal(report)) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      enterChild(report);
      if (program.stderrToTerminal) ::dup2(STDOUT_FILENO, STDERR_FILENO);
      const char* failure = "exec failed";
      if (cwd != nullptr && ::chdir(cwd) != 0) {
        failure = "chdir failed";
      } else {
        ::execve(argv[0], argv.data(), envp.data());
      }
      ssize_t ignored = ::write(report[1], failure, std::strlen(failure));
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

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  const termios& initialMode() const { return initialMode_; }
  termios mode() const {
    termios mode{};
    ::tcgetattr(slave_, &mode);
    return mode;
  }

  // Reads the child's output until `text` appears after what earlier waits consumed; false
  // after five seconds without it.
  bool waitFor(const std::string& text) {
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

  void type(const std::string& keys) {
    ssize_t ignored = ::write(master_, keys.data(), keys.size());
    (void)ignored;
  }

  // Waits for the child to end; its report, and its wait status in `status`.
  std::string finish(int& status) {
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

  const std::string& output() const { return output_; }

 private:
  // The terminal (80 columns) and the report pipe.
  bool openTerminal(int report[2]) {
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 24;
    if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) return false;
    ::tcgetattr(slave_, &initialMode_);
    return ::pipe(report) == 0;
  }

  // In the child: the terminal becomes its controlling terminal, standard input and output.
  void enterChild(const int report[2]) {
    ::close(master_);
    ::close(report[0]);
    ::setsid();
    ::ioctl(slave_, TIOCSCTTY, 0);
    ::dup2(slave_, STDIN_FILENO);
    ::dup2(slave_, STDOUT_FILENO);
  }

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
