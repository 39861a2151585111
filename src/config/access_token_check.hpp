#pragma once
// The access token goes into a request header: one holding a control character is refused
// before any request, with a message that names where the token came from.

#include <string>

#include "util/error.hpp"

namespace orvak::config {

// Fails when the token holds a control character (a byte below 0x20, or 0x7f), naming its
// source as the settings record it: the configuration file, --access-token or ACCESS_TOKEN.
util::Status checkAccessToken(const std::string& token);

}  // namespace orvak::config
