#include <chrono>
#include <thread>

#include <windows.h>
// After windows.h, whose types it uses.
#include <tlhelp32.h>

#include "commands/startup_check.hpp"
#include "util/console.hpp"

namespace orvak::commands {
namespace {

// True when the parent of this process is the Windows shell, explorer.exe.
bool startedByExplorer() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  DWORD self = GetCurrentProcessId();
  DWORD parent = 0;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == self) {
      parent = entry.th32ParentProcessID;
      break;
    }
  }
  bool explorer = false;
  entry.dwSize = sizeof entry;
  for (BOOL more = parent != 0 && Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == parent) {
      explorer = lstrcmpiW(entry.szExeFile, L"explorer.exe") == 0;
      break;
    }
  }
  CloseHandle(snapshot);
  return explorer;
}

}  // namespace

bool startedFromFileManager() {
  // Started by a double click, the program has a console of its own that closes with it, and
  // its parent is the file manager. From a command prompt the console is shared with the shell;
  // a program run by another program or by a Unix shell under Wine has no file manager above it.
  DWORD processes[2];
  if (GetConsoleProcessList(processes, 2) != 1 || !startedByExplorer()) return false;
  util::writeStderr(
      "This is a command line tool.\n\nYou need to open cmd.exe and run it from there.\n");
  std::this_thread::sleep_for(std::chrono::seconds(5));
  return true;
}

}  // namespace orvak::commands
