#include <cerrno>
#include <csignal>

#include <unistd.h>

#include "util/console.hpp"

namespace orvak::util {
namespace {

void writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // a closed stream is not the tool's failure to report
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

void keepRunningWhenStreamsClose() { std::signal(SIGPIPE, SIG_IGN); }

void writeStdout(std::string_view text) { writeAll(stdoutKeptForDocument() ? STDERR_FILENO : STDOUT_FILENO, text); }
void writeStderr(std::string_view text) { writeAll(STDERR_FILENO, text); }
void writeDocument(std::string_view text) { writeAll(STDOUT_FILENO, text); }

}  // namespace orvak::util
