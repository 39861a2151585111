#include "util/system_content_types.hpp"

#include <windows.h>

#include "util/win32.hpp"

namespace orvak::util {
namespace {

// Appends "type ext" for every ".ext" key under `classes` that has a "Content Type" value.
void addRegistered(HKEY root, std::string& out) {
  HKEY classes = nullptr;
  if (RegOpenKeyExW(root, L"Software\\Classes", 0, KEY_READ, &classes) != ERROR_SUCCESS) return;
  wchar_t name[256];
  for (DWORD i = 0;; ++i) {
    DWORD nameLength = 256;
    LONG r = RegEnumKeyExW(classes, i, name, &nameLength, nullptr, nullptr, nullptr, nullptr);
    if (r == ERROR_NO_MORE_ITEMS) break;
    if (r != ERROR_SUCCESS || nameLength < 2 || name[0] != L'.') continue;
    wchar_t type[256];
    DWORD typeBytes = sizeof type;
    if (RegGetValueW(classes, name, L"Content Type", RRF_RT_REG_SZ, nullptr, type, &typeBytes) !=
        ERROR_SUCCESS) {
      continue;
    }
    std::string typeText = util::fromWide(type);
    // A type with blanks would not survive the line format.
    if (typeText.empty() || typeText.find_first_of(" \t\n#") != std::string::npos) continue;
    out += typeText + " " + util::fromWide(std::wstring_view(name + 1, nameLength - 1)) + "\n";
  }
  RegCloseKey(classes);
}

}  // namespace

std::string systemMimeTypesText() {
  std::string out;
  addRegistered(HKEY_CURRENT_USER, out);
  addRegistered(HKEY_LOCAL_MACHINE, out);
  return out;
}

}  // namespace orvak::util
