// The Windows console under the prompts. Keys are read as console input events and turned into
// the bytes a terminal in raw mode sends (UTF-8 characters, CR, DEL, ESC [ A for the arrows...),
// so the key decoder is the same on every platform; this works with or without the console's
// virtual-terminal input. Output goes through the console with virtual-terminal processing on,
// so the prompts' escape sequences draw. The modes are restored on every way out: restoreMode,
// the destructor, and a console control event (closing the window, Ctrl+Break, logoff) that
// ends the process.

#include <algorithm>
#include <atomic>
#include <deque>
#include <string>

#include <windows.h>

#include "interactive/terminal.hpp"
#include "util/console.hpp"
#include "util/win32.hpp"

namespace orvak::interactive {
namespace {

// The modes to restore from the control handler, which runs on a thread of its own. Only one
// prompt is open at a time in a process.
struct SavedModes {
  HANDLE in = nullptr;
  HANDLE out = nullptr;
  DWORD inMode = 0;
  DWORD outMode = 0;
  bool outIsConsole = false;
};
SavedModes gSaved;
std::atomic<bool> gRawActive{false};

void restoreSaved() {
  if (!gRawActive.exchange(false)) return;
  SetConsoleMode(gSaved.in, gSaved.inMode);
  if (gSaved.outIsConsole) SetConsoleMode(gSaved.out, gSaved.outMode);
}

BOOL WINAPI onControlEvent(DWORD) {
  restoreSaved();
  // Show the cursor again and leave the shell a fresh line.
  util::writeStdout("\x1b[?25h\r\n");
  return FALSE;  // the next handler (in the end the default one) ends the process
}

// The escape sequence for a key that has no character.
const char* sequenceFor(WORD virtualKey) {
  switch (virtualKey) {
    case VK_UP:
      return "\x1b[A";
    case VK_DOWN:
      return "\x1b[B";
    case VK_RIGHT:
      return "\x1b[C";
    case VK_LEFT:
      return "\x1b[D";
    case VK_HOME:
      return "\x1b[H";
    case VK_END:
      return "\x1b[F";
    case VK_DELETE:
      return "\x1b[3~";
    default:
      return nullptr;
  }
}

class WindowsTerminal final : public Terminal {
 public:
  WindowsTerminal() : in_(GetStdHandle(STD_INPUT_HANDLE)), out_(GetStdHandle(STD_OUTPUT_HANDLE)) {
    DWORD mode = 0;
    inIsConsole_ = GetConsoleMode(in_, &mode) != 0;
  }
  ~WindowsTerminal() override { restoreMode(); }

  util::Status enterRawMode() override {
    if (raw_) return {};
    SavedModes saved{in_, out_};
    if (!GetConsoleMode(in_, &saved.inMode)) {
      return util::fail(util::errorf("failed to read the terminal mode: {}",
                                     util::win32ErrorText(GetLastError())));
    }
    saved.outIsConsole = GetConsoleMode(out_, &saved.outMode) != 0;
    // Keys arrive one by one, unechoed, with Ctrl+C as a key rather than a signal.
    DWORD rawIn = saved.inMode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT |
                                                     ENABLE_PROCESSED_INPUT);
    gSaved = saved;
    gRawActive = true;
    SetConsoleCtrlHandler(onControlEvent, TRUE);
    if (!SetConsoleMode(in_, rawIn)) {
      DWORD err = GetLastError();
      gRawActive = false;
      SetConsoleCtrlHandler(onControlEvent, FALSE);
      return util::fail(
          util::errorf("failed to put the terminal into raw mode: {}", util::win32ErrorText(err)));
    }
    if (saved.outIsConsole) {
      // Consoles older than Windows 10 refuse the flag; they show the sequences as text.
      SetConsoleMode(out_,
                     saved.outMode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
    raw_ = true;
    return {};
  }

  void restoreMode() override {
    if (!raw_) return;
    raw_ = false;
    restoreSaved();
    SetConsoleCtrlHandler(onControlEvent, FALSE);
  }

  util::Result<std::optional<unsigned char>> readByte() override {
    while (pending_.empty()) {
      if (!inIsConsole_) return readPlainByte();
      INPUT_RECORD record;
      DWORD n = 0;
      if (!ReadConsoleInputW(in_, &record, 1, &n)) {
        return util::fail(
            util::errorf("failed to read the terminal: {}", util::win32ErrorText(GetLastError())));
      }
      if (n == 1 && record.EventType == KEY_EVENT) addKey(record.Event.KeyEvent);
    }
    unsigned char byte = static_cast<unsigned char>(pending_.front());
    pending_.pop_front();
    return byte;
  }

  void write(std::string_view text) override { util::writeStdout(text); }

  int width() override {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(out_, &info)) {
      int width = info.srWindow.Right - info.srWindow.Left + 1;
      if (width > 0) return width;
    }
    return 80;
  }

 private:
  void addKey(const KEY_EVENT_RECORD& key) {
    if (!key.bKeyDown) return;
    std::string bytes;
    wchar_t c = key.uChar.UnicodeChar;
    if (c == 0) {
      if (const char* seq = sequenceFor(key.wVirtualKeyCode)) bytes = seq;
    } else if (c >= 0xD800 && c <= 0xDBFF) {
      highSurrogate_ = c;  // the second half comes with the next event
      return;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      if (highSurrogate_ == 0) return;
      wchar_t pair[2] = {highSurrogate_, c};
      bytes = util::fromWide(std::wstring_view(pair, 2));
    } else if (c == L'\b' && key.wVirtualKeyCode == VK_BACK) {
      bytes = "\x7f";  // Backspace, as terminals send it
    } else {
      bytes = util::fromWide(std::wstring_view(&c, 1));
    }
    highSurrogate_ = 0;
    for (WORD i = 0; i < std::max<WORD>(key.wRepeatCount, 1); ++i)
      pending_.insert(pending_.end(), bytes.begin(), bytes.end());
  }

  util::Result<std::optional<unsigned char>> readPlainByte() {
    unsigned char byte = 0;
    DWORD n = 0;
    if (!ReadFile(in_, &byte, 1, &n, nullptr)) {
      DWORD err = GetLastError();
      if (err == ERROR_BROKEN_PIPE || err == ERROR_HANDLE_EOF) return std::nullopt;
      return util::fail(util::errorf("failed to read the terminal: {}", util::win32ErrorText(err)));
    }
    if (n == 0) return std::nullopt;
    return byte;
  }

  HANDLE in_;
  HANDLE out_;
  bool inIsConsole_ = false;
  bool raw_ = false;
  std::deque<char> pending_;
  wchar_t highSurrogate_ = 0;
};

}  // namespace

std::unique_ptr<Terminal> openStdTerminal() {
  return std::make_unique<WindowsTerminal>();
}

}  // namespace orvak::interactive
