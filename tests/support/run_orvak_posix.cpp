/*
 * Starts a program in a child process with a fresh environment, feeds it the given input and
 * gathers its output and exit code. The parent writes all the input first, then polls both output
 * pipes until each is closed or the time runs out, and finally reaps the child. The timeout is
 * counted from the end of the input.
 */
#include "support/run_orvak.hpp"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvak::testing {

RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const RunOptions& options) {
  int outPipe[2], errPipe[2], inPipe[2];
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0 || pipe(inPipe) != 0)
    throw std::runtime_error("pipe failed");

  std::vector<std::string> envStrings = {"HOME=" + options.home,
                                         "PATH=/usr/local/bin:/usr/bin:/bin", "LANG=C.UTF-8"};
  for (const auto& [k, v] : options.env) envStrings.push_back(k + "=" + v);
  std::vector<char*> envp;
  // These are pointers into envStrings, which must not grow or change from here until execve; the
  // same holds for argv and argStrings.
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argStrings = {program};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string cwd = options.cwd.empty() ? options.home : options.cwd;

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (options.stdinText) {
      dup2(inPipe[0], 0);
    } else {
      int devnull = open("/dev/null", O_RDONLY);
      dup2(devnull, 0);
    }
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    // The copies on 0, 1 and 2 remain. Without closing the originals, the child would hold the
    // write end of its own input and never see its end.
    for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1], inPipe[0], inPipe[1]}) close(fd);
    // Exit code 126 stands for a failed chdir and 127 for a failed execve, so a test may see these
    // without the program having run.
    if (chdir(cwd.c_str()) != 0) _exit(126);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  // While the parent held these write ends, its reads would never report the end of the output.
  close(outPipe[1]);
  close(errPipe[1]);
  close(inPipe[0]);
  if (options.stdinText) {
    // A child that exits without reading its input then makes write fail, instead of killing the
    // test program. The setting stays in force afterwards.
    signal(SIGPIPE, SIG_IGN);
    const std::string& text = *options.stdinText;
    size_t done = 0;
    while (done < text.size()) {
      ssize_t n = write(inPipe[1], text.data() + done, text.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
  }
  close(inPipe[1]);

  RunResult result;
  auto deadline = std::chrono::steady_clock::now() + options.timeout;
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  int open = 2;
  while (open > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      kill(pid, SIGKILL);
      break;
    }
    int r = poll(fds, 2, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[65536];
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        (i == 0 ? result.out : result.err).append(buf, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        // poll ignores negative descriptors, so the finished stream is skipped while the other is
        // still read.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (auto& f : fds) {
    if (f.fd >= 0) close(f.fd);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal gives 128 plus its number: the SIGKILL of a timeout (9) gives 137.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace orvak::testing
