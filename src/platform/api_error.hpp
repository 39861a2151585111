#pragma once
// The error of an HTTP answer whose status is outside 200-299. It stays recognisable through
// any number of wraps: err.find<APIError>().

#include <string>

#include "util/error.hpp"

namespace orvak::platform {

struct APIError final : util::ErrorDetail {
  APIError(int status, std::string body) : statusCode(status), body(std::move(body)) {}
  int statusCode;
  std::string body;  // the whole answer body as received
};

// A 2xx answer whose body is not JSON of the expected shape (or is nested too deep): asking
// again would only get the same answer. Found with err.find<UndecodableAnswer>().
struct UndecodableAnswer final : util::ErrorDetail {};

// An answer body as a message carries it: cut to its first KiB and safe for the terminal.
std::string bodyForMessage(const std::string& body);

// "API request failed with status <code>: <body>"
util::Error makeAPIError(int status, const std::string& body);

}  // namespace orvak::platform
