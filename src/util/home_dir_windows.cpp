#include <cstdlib>

#include "util/home_dir.hpp"
#include "util/win32.hpp"

namespace orvak::util {

// The user profile folder, as %USERPROFILE% names it.
Result<std::string> homeDir() {
  const wchar_t* profile = _wgetenv(L"USERPROFILE");
  if (profile == nullptr || *profile == L'\0') return fail(Error("%userprofile% is not defined"));
  return fromWide(profile);
}

}  // namespace orvak::util
