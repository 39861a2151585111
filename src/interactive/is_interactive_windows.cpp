#include <windows.h>

#include "interactive/is_interactive.hpp"

namespace orvak::interactive {

bool IsInteractive() {
  // Only a console answers GetConsoleMode: a pipe, a file and NUL don't (the C runtime's
  // _isatty takes NUL, a character device, for a terminal).
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  if (in == nullptr || in == INVALID_HANDLE_VALUE) return false;
  DWORD mode = 0;
  return GetConsoleMode(in, &mode) != 0;
}

}  // namespace orvak::interactive
