/*
 * Creates the Windows test directory in the user's temporary folder, trying new names until one is
 * free.
 */
#include <atomic>
#include <stdexcept>

#include <windows.h>

#include "support/temp_dir.hpp"
#include "util/win32.hpp"

namespace orvak::testing {

TempDir::TempDir() {
  wchar_t buf[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, buf);
  if (n == 0) throw std::runtime_error("GetTempPathW failed");
  // The long form, so paths the tool derives (absolute, cleaned) read the same as the tests'.
  wchar_t full[32768];
  // Returns 0 on failure and the needed size when the buffer is too small; either way the path
  // from GetTempPathW is used.
  DWORD m = GetLongPathNameW(buf, full, 32768);
  std::wstring base = m > 0 && m < 32768 ? std::wstring(full, m) : std::wstring(buf, n);
  while (!base.empty() && (base.back() == L'\\' || base.back() == L'/')) base.pop_back();

  // Shared by all TempDirs of the process, so two made in the same tick still get different names.
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::wstring candidate = base + L"\\orvak-test-" + std::to_wstring(GetCurrentProcessId()) +
                             L"-" + std::to_wstring(GetTickCount64() % 100000) + L"-" +
                             std::to_wstring(counter++);
    if (CreateDirectoryW(candidate.c_str(), nullptr)) {
      path_ = util::fromWide(candidate);
      return;
    }
    // Another name helps only when this one was taken; other errors end the attempts.
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  throw std::runtime_error("cannot create a temporary directory");
}

}  // namespace orvak::testing
