#include <sys/stat.h>
#include <unistd.h>

#include "interactive/is_interactive.hpp"

namespace orvak::interactive {

bool IsInteractive() {
  struct stat st {};
  if (::fstat(STDIN_FILENO, &st) != 0) return false;
  // /dev/null is a character device too; only a terminal answers isatty.
  return S_ISCHR(st.st_mode) && ::isatty(STDIN_FILENO) == 1;
}

}  // namespace orvak::interactive
