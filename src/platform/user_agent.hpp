#pragma once

namespace orvak::platform {

// The User-Agent of every request to the platform (not of storage uploads).
inline constexpr const char* kUserAgent = "OrvakCLI/0.1.0";

}  // namespace orvak::platform
