// Windows side of interruptions: the console control handler, which the system runs on a thread
// of its own. Ctrl+C and Ctrl+Break count as Ctrl+C (exit code 130), the console closing or the
// session ending as a hang-up (129); a second event ends the process at once.

#include <windows.h>

#include <atomic>

#include "util/interruption.hpp"

namespace orvak::util {
namespace {

std::atomic<InterruptionWatch*> gWatch{nullptr};
std::atomic<int> gSeen{0};

BOOL WINAPI onConsoleEvent(DWORD event) {
  InterruptionWatch* watch = gWatch.load();
  if (watch == nullptr) return FALSE;
  int code = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? 130 : 129;
  if (gSeen.fetch_add(1) > 0) ExitProcess(static_cast<UINT>(code));
  watch->raise(code);
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    // The system ends the process once this returns (and a few seconds later in any case): give
    // the run that time to save its states and mark the build.
    Sleep(4500);
  }
  return TRUE;
}

}  // namespace

void installInterruptionHandlers(InterruptionWatch& watch) {
  gSeen = 0;
  gWatch = &watch;
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

void removeInterruptionHandlers() {
  SetConsoleCtrlHandler(onConsoleEvent, FALSE);
  gWatch = nullptr;
}

}  // namespace orvak::util
