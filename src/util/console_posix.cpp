#include <cerrno>
#include <csignal>

#include <unistd.h>

#include "util/console.hpp"
#include "util/console_stream.hpp"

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

void keepRunningWhenStreamsClose() {
  std::signal(SIGPIPE, SIG_IGN);
}

void writeStream(StdStream stream, std::string_view text) {
  writeAll(stream == StdStream::Out ? STDOUT_FILENO : STDERR_FILENO, text);
}

}  // namespace orvak::util
