/*
 * Trades the configured access token for a session token with one GET, repeated as the retry
 * policy allows. ensureAuthenticated checks the token locally, validateToken sends it and sorts
 * the outcome, and sessionTokenFromAnswer takes the session token out of a 2xx body. The object
 * keeps no session token: the caller stores what it gets and decides when to ask again.
 */
#include "platform/auth_service.hpp"
#include "platform/api_error.hpp"

#include <fmt/format.h>

#include "config/access_token_check.hpp"
#include "logger/logger.hpp"
#include "logger/mask.hpp"
#include "platform/user_agent.hpp"
#include "util/json_decode.hpp"
#include "util/text.hpp"
#include "util/url.hpp"

namespace orvak::platform {

AuthService::AuthService(std::shared_ptr<const config::Config> config,
                         std::shared_ptr<logger::Logger> log, std::chrono::milliseconds timeout,
                         http::TransportOptions transport, RetryPolicy retry)
    : config_(std::move(config)), log_(std::move(log)), retry_(retry) {
  // The exchange's own limit replaces whatever timeout the transport options came with, so this
  // must precede the creation of the transport.
  transport.timeout = timeout;
  httpClient_ = http::systemTransport(transport);
}

util::Result<std::string> AuthService::ensureAuthenticated(const ExchangeOptions& options) {
  if (config_->accessToken.empty()) {
    return util::fail(
        util::Error("no access token provided. Use 'orvak auth set-token --access-token "
                    "YOUR_TOKEN' to save a token"));
  }
  // Runs before the token is put into a header, so a malformed one is reported without any
  // traffic.
  if (auto s = config::checkAccessToken(config_->accessToken); !s) return util::fail(s.error());
  return validateToken(options);
}

util::Result<std::string> AuthService::validateToken(const ExchangeOptions& options) {
  logger::Logger* log = log_.get();
  std::string url = config_->apiBaseURL + "/authentication/cli";
  if (options.announce) log->progress("Validating access token");
  log->debugURL("Authentication URL: {}", logger::MaskedURL{url});

  // The parse is a check: the request below carries the URL as text. The parser's message may
  // quote the URL, hence the masking.
  if (auto parsed = util::parseURL(url); !parsed) {
    return util::fail(util::Error::wrap("failed to create authentication request: " +
                                            logger::maskURLIn(parsed.error().message(), url),
                                        parsed.error()));
  }
  http::HttpRequest request{"GET", url, {}, nullptr, options.deadline};
  request.setHeader("Authorization", "Bearer " + config_->accessToken);
  request.setHeader("User-Agent", kUserAgent);
  request.cancelled = options.cancelled;

  // A GET that may be repeated freely, so it is marked Replay::Safe. Every try sends the same
  // request object, which the lambda holds by reference.
  const RetriedCall call{"GET", url, Replay::Safe, options.cancelled, options.deadline, log};
  auto response = sendWithRetries(retry_, call, [&] { return httpClient_->roundTrip(request); });
  if (!response)
    return util::fail(util::errorf("failed to make authentication request: {}", response.error()));
  // Tested before the status: an answer whose body broke off is reported as a read failure,
  // whatever its status.
  if (response->bodyError) {
    return util::fail(
        util::errorf("failed to read authentication response: {}", *response->bodyError));
  }
  log->debug("Authentication response status: {}", response->status);

  if (response->status < 200 || response->status > 299) {
    // A refusal may quote the request, token and all.
    logger::maskSecrets(response->body, {config_->accessToken});
    std::string message = fmt::format("authentication failed with status {}: {}", response->status,
                                      bodyForMessage(response->body));
    // The detail lets callers tell a refused token from a passing failure: a 403 carries
    // SessionRefused, a 503 gives the same wording without it.
    if (response->status == 401 || response->status == 403) {
      return util::fail(util::Error::withDetail(
          std::move(message), std::make_shared<SessionRefused>(response->status)));
    }
    return util::fail(util::Error(std::move(message)));
  }
  auto sessionToken = sessionTokenFromAnswer(response->body);
  if (!sessionToken) return util::fail(sessionToken.error());
  if (options.announce) log->success("Access token validated successfully");
  log->debugToken("Session token received: {}", logger::maskToken(*sessionToken));
  return *sessionToken;
}

util::Result<std::string> sessionTokenFromAnswer(const std::string& body) {
  std::string sessionToken;
  auto doc = util::parseJson(body);
  if (!doc)
    return util::fail(util::errorf("failed to parse authentication response: {}", doc.error()));
  util::FieldDecoder decoder("AuthResponse");
  decoder.text("sessionToken", &sessionToken);
  if (auto s = decoder.decode(*doc); !s) {
    return util::fail(util::errorf("failed to parse authentication response: {}", s.error()));
  }
  // Valid JSON is not enough: {"sessionToken": ""} decodes without error and is turned down here.
  if (sessionToken.empty())
    return util::fail(util::Error("authentication failed: no session token received"));
  // The token goes into the Authorization header of every later request.
  if (util::hasControlCharacter(sessionToken)) {
    return util::fail(util::Error("the platform answered an invalid session token"));
  }
  return sessionToken;
}

}  // namespace orvak::platform
