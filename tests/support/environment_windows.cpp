#include <cstdlib>

#include "support/environment.hpp"
#include "util/win32.hpp"

namespace orvak::testing {

// The C runtime's copy of the environment, which getenv reads, and the system's are both set.
std::optional<std::string> getEnv(const std::string& name) {
  const wchar_t* v = _wgetenv(util::toWide(name).c_str());
  if (v == nullptr) return std::nullopt;
  return util::fromWide(v);
}

void setEnv(const std::string& name, const std::string& value) {
  // As on Windows generally, an empty value removes the variable.
  _wputenv_s(util::toWide(name).c_str(), util::toWide(value).c_str());
}

void unsetEnv(const std::string& name) {
  _wputenv_s(util::toWide(name).c_str(), L"");
}

}  // namespace orvak::testing
