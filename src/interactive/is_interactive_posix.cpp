#include <cstdlib>
#include <string_view>

#include <sys/stat.h>
#include <unistd.h>

#include "interactive/is_interactive.hpp"

namespace orvak::interactive {
namespace {

bool isTerminal(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  // /dev/null is a character device too; only a terminal answers isatty.
  return S_ISCHR(st.st_mode) && ::isatty(fd) == 1;
}

}  // namespace

bool isInteractive() {
  return isTerminal(STDIN_FILENO);
}

bool outputIsLiveTerminal() {
  const char* term = std::getenv("TERM");
  if (term != nullptr && std::string_view(term) == "dumb") return false;
  return isTerminal(STDOUT_FILENO);
}

}  // namespace orvak::interactive
