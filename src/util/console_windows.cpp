// The standard streams on Windows. A console gets the text as UTF-16 through WriteConsoleW, so
// the emoji markers show whatever the console's code page; a pipe or a file gets the UTF-8
// bytes as they are.

#include <algorithm>

#include <windows.h>

#include "util/console.hpp"
#include "util/console_stream.hpp"
#include "util/win32.hpp"

namespace orvak::util {
namespace {

void writeAll(DWORD which, std::string_view text) {
  HANDLE h = GetStdHandle(which);
  if (h == nullptr || h == INVALID_HANDLE_VALUE || text.empty()) return;
  DWORD mode = 0;
  if (GetConsoleMode(h, &mode)) {
    std::wstring wide = toWide(text);
    std::wstring_view rest = wide;
    while (!rest.empty()) {
      DWORD written = 0;
      DWORD chunk = static_cast<DWORD>(std::min<size_t>(rest.size(), 1u << 20));
      if (!WriteConsoleW(h, rest.data(), chunk, &written, nullptr) || written == 0) return;
      rest.remove_prefix(written);
    }
    return;
  }
  while (!text.empty()) {
    DWORD written = 0;
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(text.size(), 1u << 30));
    // A closed stream is not the tool's failure to report.
    if (!WriteFile(h, text.data(), chunk, &written, nullptr) || written == 0) return;
    text.remove_prefix(written);
  }
}

}  // namespace

void keepRunningWhenStreamsClose() {}

void writeStream(StdStream stream, std::string_view text) {
  writeAll(stream == StdStream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE, text);
}

}  // namespace orvak::util
