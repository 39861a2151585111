/*
 * Converts text between UTF-8 and UTF-16 and turns Win32 error codes into the tool's errors.
 * win32Error first looks for a matching errno value, so that common failures read as on POSIX
 * systems, and falls back to the system's own message, which is fetched as UTF-16 and passed
 * through fromWide.
 */
#include "util/win32.hpp"

#include <cerrno>

#include <windows.h>

#include "util/system_error.hpp"

namespace orvak::util {

std::wstring toWide(std::string_view text) {
  // The conversion call treats a length of zero as an error, so empty text is answered here.
  if (text.empty()) return {};
  // The first call only measures, the second fills. With an explicit length no terminator is
  // needed in the input or counted in n.
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string fromWide(std::wstring_view text) {
  if (text.empty()) return {};
  // The last two arguments must be null for CP_UTF8, or the call fails.
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

// Several codes share one errno value, so the distinction is lost: a file in use by another
// process and a denied access both become EACCES. The result 0 means no match, not success.
int errnoFromWin32(uint32_t code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_CANNOT_MAKE:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return EPIPE;
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    default:
      return 0;
  }
}

std::string win32ErrorText(uint32_t code) {
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address in buffer, hence the
  // cast and the LocalFree below. IGNORE_INSERTS leaves placeholders such as %1 alone, as no
  // arguments are passed for them.
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (n > 0 && buffer != nullptr) text = fromWide(std::wstring_view(buffer, n));
  if (buffer != nullptr) LocalFree(buffer);
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  // Reached when the system has no message for the code, or one made up only of the characters
  // stripped above.
  if (text.empty()) return "Windows error " + std::to_string(code);
  // Messages read in lower case inside the tool's own sentences.
  if (text[0] >= 'A' && text[0] <= 'Z' && !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z')) {
    // A second capital suggests an abbreviation, so a text starting with "DLL" keeps its case
    // while "The" becomes "the".
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return text;
}

Error win32Error(const std::string& op, const std::string& path, uint32_t code) {
  if (int err = errnoFromWin32(code); err != 0) return systemError(op, path, err);
  return Error(op + " " + path + ": " + win32ErrorText(code));
}

}  // namespace orvak::util
