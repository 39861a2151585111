#pragma once
// Masking of secrets before they reach a debug line.

#include <string>
#include <string_view>

namespace orvak::logger {

// A URL with the values of query parameters whose key mentions a token, key or signature
// replaced by "***". A URL without "?" comes back unchanged.
std::string MaskURL(std::string_view url);

// The first 8 and last 4 bytes of a token longer than 12 bytes, "..." between; "***" otherwise.
std::string MaskToken(std::string_view token);

}  // namespace orvak::logger
