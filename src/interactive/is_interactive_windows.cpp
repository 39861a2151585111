#include <cstdlib>
#include <string_view>

#include <windows.h>

#include "interactive/is_interactive.hpp"

namespace orvak::interactive {

bool isInteractive() {
  // Only a console answers GetConsoleMode: a pipe, a file and NUL don't (the C runtime's
  // _isatty takes NUL, a character device, for a terminal).
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  if (in == nullptr || in == INVALID_HANDLE_VALUE) return false;
  DWORD mode = 0;
  return GetConsoleMode(in, &mode) != 0;
}

bool outputIsLiveTerminal() {
  const char* term = std::getenv("TERM");
  if (term != nullptr && std::string_view(term) == "dumb") return false;
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return false;
  DWORD mode = 0;
  if (GetConsoleMode(out, &mode) == 0) return false;
  if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return true;
  // Consoles older than Windows 10 refuse the flag; they would show the sequences as text.
  return SetConsoleMode(out, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING) !=
         0;
}

}  // namespace orvak::interactive
