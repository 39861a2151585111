/*
 * Builds the error of a failed HTTP answer: the message gets the body cut, then made
 * terminal-safe, while the attached APIError keeps it whole.
 */
#include "platform/api_error.hpp"

#include <fmt/format.h>

#include "util/text.hpp"

namespace orvak::platform {

std::string bodyForMessage(const std::string& body) {
  return util::terminalSafe(util::truncatedText(body));
}

util::Error makeAPIError(int status, const std::string& body) {
  return util::Error::withDetail(
      fmt::format("API request failed with status {}: {}", status, bodyForMessage(body)),
      std::make_shared<APIError>(status, body));
}

}  // namespace orvak::platform
