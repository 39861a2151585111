/*
 * Puts the status and the body both in the error's message and in a typed detail.
 */
#include "api/api_error.hpp"

#include <fmt/format.h>

namespace orvak::api {

util::Error makeAPIError(int status, const std::string& body) {
  return util::Error::withDetail(fmt::format("API request failed with status {}: {}", status, body),
                                 std::make_shared<APIError>(status, body));
}

}  // namespace orvak::api
