/*
 * Reads and changes the process environment through the C library, keeping an unset variable
 * (nullopt) apart from one set to empty.
 */
#include <cstdlib>

#include "support/environment.hpp"

namespace orvak::testing {

std::optional<std::string> getEnv(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

void setEnv(const std::string& name, const std::string& value) {
  ::setenv(name.c_str(), value.c_str(), 1);
}

void unsetEnv(const std::string& name) {
  ::unsetenv(name.c_str());
}

}  // namespace orvak::testing
