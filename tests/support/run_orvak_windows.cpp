// Runs a program through CreateProcessW: its own environment block (the system's few variables
// plus HOME and USERPROFILE), working directory and pipes for the three standard streams.
#include "support/run_orvak.hpp"

#include <stdexcept>
#include <thread>

#include <windows.h>

#include "util/win32.hpp"

namespace orvak::testing {
namespace {

using util::fromWide;
using util::toWide;

// One argument quoted the way CommandLineToArgvW and the C runtime read it back.
std::wstring quoteArgument(const std::wstring& arg) {
  // Nothing here would be split or read as a quote, so the argument passes unchanged, backslashes
  // included. An empty argument still needs its pair of quotes, or it would vanish from the
  // command line.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  // Backslashes are held back until the next character shows whether they need doubling. For a\"b
  // the count is 1 at the quote, so 2 * 1 + 1 = 3 backslashes go out before it; in a\b the one
  // backslash goes out as it is.
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote escaped.
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

std::wstring variable(const wchar_t* name) {
  // The first call returns the size with the terminating null, the second the length without it,
  // hence the resize. An unset variable and an empty one both give an empty string.
  DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
  if (n == 0) return {};
  std::wstring value(n, L'\0');
  n = GetEnvironmentVariableW(name, value.data(), n);
  value.resize(n);
  return value;
}

// The full path of the program, resolved once while the working directory is the one the test
// program started in (tests change it).
std::wstring fullPath(const std::string& path) {
  std::wstring wide = toWide(path);
  DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
  full.resize(n);
  return full;
}
const std::wstring kOrvakBinary = fullPath(ORVAK_BINARY);

struct Pipe {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
};

// A pipe whose `inheritedEnd` end goes to the child.
Pipe makePipe(bool childReads) {
  // Both ends start inheritable, then the parent's end loses the flag. A child holding a copy of
  // its own stdin's write end would never see the end of its input.
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  Pipe p;
  if (!CreatePipe(&p.read, &p.write, &sa, 0)) throw std::runtime_error("CreatePipe failed");
  SetHandleInformation(childReads ? p.write : p.read, HANDLE_FLAG_INHERIT, 0);
  return p;
}

// Reads until every write end of the pipe is closed, when ReadFile fails. The parent must
// therefore close its own copies of the write ends.
void drain(HANDLE h, std::string& into) {
  char buf[65536];
  DWORD n = 0;
  while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) into.append(buf, n);
}

}  // namespace

RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const RunOptions& options) {
  std::wstring app = program == ORVAK_BINARY ? kOrvakBinary : fullPath(program);
  std::wstring commandLine = quoteArgument(app);
  for (const auto& a : args) commandLine += L" " + quoteArgument(toWide(a));

  // Sorted by name, as Windows keeps an environment block; later entries replace earlier ones.
  std::map<std::wstring, std::wstring> env;
  for (const wchar_t* name :
       {L"SystemRoot", L"SystemDrive", L"windir", L"TEMP", L"TMP", L"PATHEXT", L"COMSPEC"}) {
    if (auto v = variable(name); !v.empty()) env[name] = v;
  }
  // The child's PATH holds just the system folders, unless options.env replaces it.
  env[L"PATH"] = variable(L"SystemRoot") + L"\\system32;" + variable(L"SystemRoot");
  env[L"HOME"] = toWide(options.home);
  env[L"USERPROFILE"] = toWide(options.home);
  for (const auto& [k, v] : options.env) env[toWide(k)] = toWide(v);
  std::wstring block;
  // Each entry ends with a null and one more ends the block: A=1, null, B=2, null, null.
  for (const auto& [k, v] : env) block += k + L"=" + v + L'\0';
  block += L'\0';
  std::wstring cwd = toWide(options.cwd.empty() ? options.home : options.cwd);

  Pipe out = makePipe(false), err = makePipe(false), in = makePipe(true);
  HANDLE nul = INVALID_HANDLE_VALUE;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = out.write;
  si.hStdError = err.write;
  // Without stdinText the child reads NUL and meets the end of its input at once.
  if (options.stdinText) {
    si.hStdInput = in.read;
  } else {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    nul = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING,
                      0, nullptr);
    si.hStdInput = nul;
  }
  PROCESS_INFORMATION pi{};
  // Handle inheritance must be on for the standard handles to reach the child. The command line is
  // passed as a writable buffer because CreateProcessW may modify it.
  BOOL started = CreateProcessW(app.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, block.data(),
                                cwd.c_str(), &si, &pi);
  // Taken before the CloseHandle calls, which may overwrite the last error.
  DWORD startError = GetLastError();
  for (HANDLE h : {out.write, err.write, in.read}) CloseHandle(h);
  if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
  if (!started) {
    for (HANDLE h : {out.read, err.read, in.write}) CloseHandle(h);
    throw std::runtime_error("CreateProcessW failed for " + fromWide(app) + ": " +
                             std::to_string(startError));
  }
  CloseHandle(pi.hThread);

  RunResult result;
  // Each stream has a thread of its own: a child blocked on one full pipe would otherwise never
  // get to the others, nor exit.
  std::thread outReader(drain, out.read, std::ref(result.out));
  std::thread errReader(drain, err.read, std::ref(result.err));
  std::thread writer([&] {
    if (options.stdinText) {
      const std::string& text = *options.stdinText;
      // A write may take fewer bytes than offered, so it continues from done. It fails once the
      // child has closed its input, and the rest is dropped.
      for (size_t done = 0; done < text.size();) {
        DWORD n = 0;
        if (!WriteFile(in.write, text.data() + done, static_cast<DWORD>(text.size() - done), &n,
                       nullptr))
          break;
        done += n;
      }
    }
    // Closing this end is what tells the child that its input is over.
    CloseHandle(in.write);
  });

  auto timeoutMs = std::chrono::duration_cast<std::chrono::milliseconds>(options.timeout).count();
  // TerminateProcess returns before the process is gone, hence the second wait; the 137 then comes
  // back as exitCode.
  if (WaitForSingleObject(pi.hProcess, static_cast<DWORD>(timeoutMs)) == WAIT_TIMEOUT) {
    TerminateProcess(pi.hProcess, 137);
    WaitForSingleObject(pi.hProcess, INFINITE);
  }
  // The threads write into result and use the pipe handles, so they are joined before the handles
  // are closed and result is returned.
  writer.join();
  outReader.join();
  errReader.join();
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  result.exitCode = static_cast<int>(code);
  for (HANDLE h : {out.read, err.read, pi.hProcess}) CloseHandle(h);
  return result;
}

}  // namespace orvak::testing
