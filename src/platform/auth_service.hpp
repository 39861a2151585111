#pragma once
// The exchange of the user's access token for a session token, made once by each Client before
// its first request.

#include <chrono>
#include <memory>
#include <string>

#include "config/config.hpp"
#include "http/http_transport.hpp"
#include "util/error.hpp"
#include "util/time_scale.hpp"

namespace orvak::platform {

// The platform refused the access token (401 or 403 to the exchange): trying again cannot help.
// Found through any number of wraps with err.find<SessionRefused>(); other failed exchanges
// (5xx, connection problems) carry no such detail.
struct SessionRefused final : util::ErrorDetail {
  explicit SessionRefused(int status) : statusCode(status) {}
  int statusCode;
};

class AuthService {
 public:
  // The exchange has its own HTTP client with a 30-second limit.
  explicit AuthService(
      std::shared_ptr<const config::Config> config,
      std::chrono::milliseconds timeout = util::scaledLimit(std::chrono::seconds(30)));

  // The session token; fails at once, without traffic, when no access token is configured.
  util::Result<std::string> ensureAuthenticated();
  // One exchange: GET <api base>/authentication/cli with the access token as bearer.
  util::Result<std::string> validateToken();

 private:
  std::shared_ptr<const config::Config> config_;
  std::unique_ptr<http::HttpTransport> httpClient_;
};

// The session token in the body of a successful exchange: {"sessionToken": "..."}.
util::Result<std::string> sessionTokenFromAnswer(const std::string& body);

}  // namespace orvak::platform
