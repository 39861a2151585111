#pragma once
// The process environment in tests, the same on every platform.

#include <optional>
#include <string>

namespace orvak::testing {

// The variable the tool reads the user's home folder from.
#ifdef _WIN32
inline constexpr const char* kHomeVariable = "USERPROFILE";
#else
inline constexpr const char* kHomeVariable = "HOME";
#endif

std::optional<std::string> getEnv(const std::string& name);
void setEnv(const std::string& name, const std::string& value);
void unsetEnv(const std::string& name);

}  // namespace orvak::testing
