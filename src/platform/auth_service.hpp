#pragma once
// The exchange of the user's access token for a session token, made by each Client before its
// first request and again when the platform expires the session. The exchange follows the
// platform's retry policy; a refused access token (401, 403) is final at once.

#include <chrono>
#include <memory>
#include <string>

#include "config/config.hpp"
#include "http/http_transport.hpp"
#include "logger/logger.hpp"
#include "platform/retry_policy.hpp"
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

// How one exchange is made.
struct ExchangeOptions {
  const std::atomic<bool>* cancelled = nullptr;  // an interruption ends the exchange
  std::optional<http::Clock::time_point> deadline;
  // The progress and success lines ("Validating access token"); a renewal in the middle of a
  // run makes only debug lines.
  bool announce = true;
};

class AuthService {
 public:
  // The exchange has its own HTTP client with a 30-second limit; its transport takes the rest
  // of `transport` (the CA bundle, the proxies); its lines go to `log`.
  AuthService(std::shared_ptr<const config::Config> config, std::shared_ptr<logger::Logger> log,
              std::chrono::milliseconds timeout = util::scaledLimit(std::chrono::seconds(30)),
              http::TransportOptions transport = {}, RetryPolicy retry = {});

  // The session token; fails at once, without traffic, when no access token is configured.
  util::Result<std::string> ensureAuthenticated(const ExchangeOptions& options = {});
  // One exchange: GET <api base>/authentication/cli with the access token as bearer.
  util::Result<std::string> validateToken(const ExchangeOptions& options = {});

 private:
  std::shared_ptr<const config::Config> config_;
  std::shared_ptr<logger::Logger> log_;
  std::unique_ptr<http::HttpTransport> httpClient_;
  RetryPolicy retry_;
};

// The session token in the body of a successful exchange: {"sessionToken": "..."}.
util::Result<std::string> sessionTokenFromAnswer(const std::string& body);

}  // namespace orvak::platform
