/*
 * Sends the platform's API calls and prepares uploads to storage. A call goes through prepare,
 * which obtains the session token, merges the query and builds the request, and then sendPrepared,
 * which retries, masks tokens in the answer and renews an expired session once. handleResponse
 * afterwards turns the answer into a decoded value or an error. Threads share the session token,
 * which is read and replaced under tokenMu_, while a PreparedCall keeps its own copy. Storage
 * requests take a separate path, without the session header or the retries.
 */
#include "platform/client.hpp"

#include <algorithm>
#include <memory>

#include <fmt/format.h>

#include "logger/logger.hpp"
#include "logger/mask.hpp"
#include "platform/api_error.hpp"
#include "platform/user_agent.hpp"
#include "util/interruption.hpp"
#include "util/json_text.hpp"
#include "util/plain_json.hpp"
#include "util/text.hpp"
#include "util/url.hpp"

namespace orvak::platform {
namespace {

// Accepts a non-empty name of visible ASCII characters without separators: "GET" passes, "GE T"
// does not. Bytes from 0x80 up are refused whether char is signed or not: as negative values they
// meet the first comparison, as positive ones the second.
bool validMethod(const std::string& method) {
  if (method.empty()) return false;
  for (char c : method) {
    if (c <= ' ' || c >= 0x7f ||
        std::string_view("()<>@,;:\\\"/[]?={}").find(c) != std::string_view::npos) {
      return false;
    }
  }
  return true;
}

// Keeps "no body" apart from a body: a null pointer gives nullopt, which prepare turns into a
// request without a body source.
std::optional<std::string> encoded(const util::OrderedJson* body) {
  if (body == nullptr) return std::nullopt;
  return util::jsonText(*body);
}

}  // namespace

namespace {

http::TransportOptions transportOptions(const ClientOptions& options, logger::Logger* log) {
  http::TransportOptions transport{.timeout = options.timeout,
                                   .maxIdleConnectionsPerHost = options.idleConnectionsPerHost,
                                   .stallWindow = options.stallWindow};
  transport.caBundle = options.caBundle;
  // Verbosity is looked at once, when the options are made. The callback holds a bare pointer, so
  // the logger must outlive the transport. The line is passed as an argument, not as the format,
  // so braces in it are harmless.
  if (log != nullptr && log->verbose()) {
    transport.debug = [log](const std::string& line) { log->debug("{}", line); };
  }
  return transport;
}

// Null when the error has no transport failure or one of another kind. The pointer refers to a
// detail held by the error, so it must not be used after the error is gone.
const http::TransportFailure* certificateFailure(const util::Error& error) {
  const auto* failure = error.find<http::TransportFailure>();
  return failure != nullptr && failure->kind == http::TransportFailure::Kind::Certificate ? failure
                                                                                          : nullptr;
}

}  // namespace

// The cause stays wrapped inside, so certificateFailure still recognises the explained error.
util::Error certificateError(const util::Error& cause) {
  return util::Error::wrap(
      fmt::format("the platform's TLS certificate could not be verified: {}. If the platform "
                  "uses a private certificate authority, name its PEM file with --ca-bundle FILE "
                  "or the ORVAK_CA_BUNDLE environment variable, or add it to the system's "
                  "certificate store",
                  cause.message()),
      cause);
}

// The logger is copied rather than moved here: log.get() is used in the same argument list, whose
// evaluation order is not fixed, and a move could leave it null.
Client::Client(std::shared_ptr<const config::Config> config, std::shared_ptr<logger::Logger> log,
               const ClientOptions& options)
    : Client(std::move(config), log, http::systemTransport(transportOptions(options, log.get())),
             options) {}

Client::Client(std::shared_ptr<const config::Config> config, std::shared_ptr<logger::Logger> log,
               std::unique_ptr<http::HttpTransport> transport, const ClientOptions& options)
    : config_(std::move(config)),
      log_(std::move(log)),
      httpClient_(std::move(transport)),
      retry_(options.retry) {
  // The exchange gets a transport of its own, even when the caller supplied one for the other
  // calls. The members are used because the parameters have been moved from.
  authService_ = std::make_unique<AuthService>(
      config_, log_, options.authTimeout, transportOptions(options, log_.get()), options.retry);
}

// Here `expired` is the token that got a 401, or empty for a first request. Say two threads both
// fail with "t1": the first exchanges it for "t2", and the second, once it has the lock, finds
// "t2" differs from "t1" and returns it without another exchange.
util::Result<std::string> Client::sessionToken(const RetriedCall& call,
                                               const std::string& expired) {
  // One lock for the exchange too: threads that meet the same expired session wait here for
  // the one renewal, then use its token.
  std::lock_guard lock(tokenMu_);
  if (sessionToken_.empty() || sessionToken_ == expired) {
    const bool renewal = !sessionToken_.empty();
    if (renewal) log_->debug("The session expired; exchanging the access token again");
    auto token =
        authService_->ensureAuthenticated(ExchangeOptions{call.cancelled, call.deadline, !renewal});
    if (!token) return util::fail(token.error());
    // Reached only after a successful exchange. A failed one leaves the old value, so the next
    // caller with the same expired token tries again.
    sessionToken_ = *token;
  }
  return sessionToken_;
}

// Returns copies, so the caller can mask with them after the lock is released. The session token
// is empty until the first exchange succeeds, which maskSecrets tolerates because it skips short
// secrets.
std::vector<std::string> Client::tokens() {
  std::lock_guard lock(tokenMu_);
  return {config_->accessToken, sessionToken_};
}

// Makes a single try: repeating it is up to the caller. A transport failure is returned as it
// came, without masking or a prefix.
util::Result<http::HttpResponse> Client::sendToStorage(const http::HttpRequest& request) {
  auto response = httpClient_->roundTrip(request);
  if (response) maskStorageAnswer(request, *response);
  return response;
}

void Client::maskStorageAnswer(const http::HttpRequest& request, http::HttpResponse& response) {
  // Successful bodies are left untouched; refusals are the ones that tend to quote the request and
  // end up in messages.
  if (response.status >= 200 && response.status <= 299) return;
  std::vector<std::string> secrets = logger::urlSecrets(request.url);
  for (auto& token : tokens()) secrets.push_back(std::move(token));
  logger::maskSecrets(response.body, secrets);
}

util::Result<http::HttpResponse> Client::makeRequest(const std::string& method,
                                                     const std::string& endpoint,
                                                     const util::OrderedJson* body,
                                                     const QueryParams* queryParams,
                                                     const CallOptions& options) {
  return send(method, config_->apiBaseURL + "/korrin-server" + endpoint, encoded(body), queryParams,
              false, options);
}

util::Result<http::HttpResponse> Client::makeCloudBuildsRequest(const std::string& method,
                                                                const std::string& endpoint,
                                                                const util::OrderedJson* body,
                                                                const QueryParams* queryParams,
                                                                const CallOptions& options) {
  return send(method, config_->cloudBuildsURL + endpoint, encoded(body), queryParams, true,
              options);
}

// For a body that is already JSON text. An empty string still counts as a payload, unlike the null
// body of the other overload.
util::Result<http::HttpResponse> Client::makeCloudBuildsRequest(const std::string& method,
                                                                const std::string& endpoint,
                                                                std::string jsonBody) {
  return send(method, config_->cloudBuildsURL + endpoint, std::move(jsonBody), nullptr, true, {});
}

util::Result<http::HttpResponse> Client::send(const std::string& method, const std::string& baseURL,
                                              std::optional<std::string> payload,
                                              const QueryParams* queryParams, bool cloudBuilds,
                                              const CallOptions& options) {
  auto prepared = prepare(method, baseURL, std::move(payload), queryParams, cloudBuilds, options);
  if (!prepared) return util::fail(prepared.error());
  return sendPrepared(*prepared);
}

// Stops short of sending, so the caller can make the first try itself and hand its outcome to
// sendPrepared.
util::Result<PreparedCall> Client::prepareCloudBuildsCall(const std::string& endpoint,
                                                          const QueryParams* queryParams) {
  return prepare("GET", config_->cloudBuildsURL + endpoint, std::nullopt, queryParams, true, {});
}

util::Result<PreparedCall> Client::prepare(const std::string& method, const std::string& baseURL,
                                           std::optional<std::string> payload,
                                           const QueryParams* queryParams, bool cloudBuilds,
                                           const CallOptions& options) {
  logger::Logger* log = log_.get();
  // Carries the base URL for now; the merged one replaces it below. A null `cancelled` pointer
  // means that an interruption does not end this call.
  RetriedCall call{method,           baseURL,
                   options.replay,   options.cancellable ? interruption_.load() : nullptr,
                   options.deadline, log};
  auto token = sessionToken(call);
  if (!token) {
    // All three failures below carry CallNotSent, which tells a caller such as
    // BuildsService::upload that the platform never saw the request. An interruption keeps its own
    // wording, and a certificate problem gets the advice about CA bundles instead of
    // "authentication required".
    const auto notSent = std::make_shared<CallNotSent>();
    if (token.error().is(util::ErrInterrupted))
      return util::fail(util::Error::wrap(token.error().message(), token.error(), notSent));
    if (certificateFailure(token.error()) != nullptr) {
      util::Error explained = certificateError(token.error());
      return util::fail(util::Error::wrap(explained.message(), explained, notSent));
    }
    return util::fail(
        util::Error::wrap(fmt::format("authentication required: {}", token.error().message()),
                          token.error(), notSent));
  }
  // Payloads for cloud builds stay out of the debug lines.
  if (payload && !cloudBuilds) log->debug("Request payload: {}", *payload);

  // The URL is parsed once: a query is merged into the parsed base, and the text made from a
  // parsed URL parses again as the same URL.
  std::string url = baseURL;
  // A parse failure is not reported at once: with query parameters it ends the call in the next
  // block, without them only after the method has been checked.
  auto parsed = util::parseURL(url);
  if (queryParams != nullptr && !queryParams->empty()) {
    if (!parsed) {
      return util::fail(util::Error::wrap(
          "failed to parse base URL: " + logger::maskURLIn(parsed.error().message(), url),
          parsed.error()));
    }
    // Parameters already in the base URL survive: a query "a=1" is taken apart into pairs, the new
    // parameters are set among them, and the whole is encoded again.
    if (parsed->rawQuery.empty()) {
      parsed->rawQuery = util::encodeSortedQuery(*queryParams);
    } else {
      util::QueryPairs pairs = util::parseQuery(parsed->rawQuery);
      for (const auto& [k, v] : *queryParams) util::setQueryValue(pairs, k, v);
      parsed->rawQuery = util::encodeQuery(std::move(pairs));
    }
    parsed->hasQuery = true;
    url = parsed->toString();
  }
  call.url = url;
  if (cloudBuilds) {
    log->debugURL("Making {} request to cloud-builds: {}", method, logger::MaskedURL{url});
  } else {
    log->debugURL("Making {} request to: {}", method, logger::MaskedURL{url});
  }

  if (!validMethod(method)) {
    return util::fail(
        util::errorf("failed to create request: net/http: invalid method {}", util::quote(method)));
  }
  if (!parsed) {
    return util::fail(util::Error::wrap(
        "failed to create request: " + logger::maskURLIn(parsed.error().message(), url),
        parsed.error()));
  }
  // `call`, the payload and the token are moved away here, so the code below must go through
  // `prepared`.
  PreparedCall prepared{std::move(call),
                        http::HttpRequest{method,
                                          url,
                                          {},
                                          payload ? http::bytesBody(std::move(*payload)) : nullptr,
                                          options.deadline},
                        std::move(*token)};
  prepared.request.setHeader("Content-Type", "application/json");
  prepared.request.setHeader("User-Agent", kUserAgent);
  prepared.request.cancelled = prepared.call.cancelled;
  readyTry(prepared);
  return prepared;
}

// Must run again whenever prepared.token changes, since the request keeps its own header text. The
// debug line shows the token's masked form.
void Client::readyTry(PreparedCall& prepared) const {
  prepared.request.setHeader("Authorization", "Bearer " + prepared.token);
  log_->debugToken("Authorization: Bearer {}", logger::maskToken(prepared.token));
  log_->debug("Sending request...");
}

// True for a completely read 2xx answer. Anything else, such as a 401 or a connection error, still
// needs the retries, renewal or error wording of sendPrepared.
bool Client::endsCall(const util::Result<http::HttpResponse>& outcome) {
  return outcome && !outcome->bodyError && outcome->status >= 200 && outcome->status <= 299;
}

// Works on the body in place, for successes too. It has to run before a renewal replaces
// prepared.token, because the answer would echo the token that was actually sent.
void Client::answered(const PreparedCall& prepared, http::HttpResponse& response) const {
  log_->debug("Response status: {}", response.status);
  // No answer of the platform has a reason to hold either token; one that echoes them (an
  // error text quoting the request) must not carry them into a message or a file.
  logger::maskSecrets(response.body, {config_->accessToken, prepared.token});
}

// `firstTry` is the outcome of a try the caller has already made; it goes through the same retry,
// masking and renewal steps as one made here.
util::Result<http::HttpResponse> Client::sendPrepared(
    PreparedCall& prepared, std::optional<util::Result<http::HttpResponse>> firstTry) {
  const RetriedCall& call = prepared.call;
  http::HttpRequest& request = prepared.request;
  // A 401 means the session expired: the access token is exchanged again, once.
  for (bool renewed = false;; renewed = true) {
    auto response = sendWithRetries(retry_, call, [&]() -> util::Result<http::HttpResponse> {
      // The stored outcome stands in for the first try. The reset is essential: moving the value
      // out leaves the optional engaged, and a retry would otherwise take the emptied outcome
      // again instead of using the network.
      if (firstTry) {
        auto outcome = std::move(*firstTry);
        firstTry.reset();
        return outcome;
      }
      return httpClient_->roundTrip(request);
    });
    if (!response) {
      if (response.error().is(util::ErrInterrupted)) return util::fail(response.error());
      if (certificateFailure(response.error()) != nullptr)
        return util::fail(certificateError(response.error()));
      return util::fail(util::errorf("failed to make request: {}", response.error()));
    }
    answered(prepared, *response);
    // The first 401 leads to a renewal and a second pass with fresh retries. A second 401 is
    // returned as an ordinary answer, so the loop runs at most twice and the caller sees the
    // refusal through handleResponse.
    if (response->status != 401 || renewed) return response;
    // Passing the refused token lets sessionToken reuse a renewal that another thread has already
    // made.
    auto token = sessionToken(call, prepared.token);
    if (!token) {
      if (token.error().is(util::ErrInterrupted)) return util::fail(token.error());
      return util::fail(util::errorf("failed to renew the session: {}", token.error()));
    }
    prepared.token = std::move(*token);
    readyTry(prepared);
  }
}

util::Result<http::HttpRequest> Client::createUploadRequest(const UploadParams& params,
                                                            std::shared_ptr<http::BodySource> body,
                                                            const std::string& contentType) const {
  // Storage is only ever written to: any other method the upload service names is refused.
  if (params.method != "PUT") {
    // Decides how the refused method is shown: "POST" appears as it is, while an empty name or one
    // with other characters is quoted, so that it stands out in the message.
    bool plain = !params.method.empty() &&
                 std::all_of(params.method.begin(), params.method.end(), [](char c) {
                   return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
                 });
    return util::fail(
        util::errorf("the upload service asked for a {} storage request; only PUT is used",
                     plain ? params.method : util::quote(params.method)));
  }
  // Only a check, since the request keeps the URL's text. Upload URLs can carry signatures, hence
  // the masking of the parser's message.
  if (auto parsed = util::parseURL(params.url); !parsed) {
    return util::fail(util::Error::wrap("failed to create upload request: " +
                                            logger::maskURLIn(parsed.error().message(), params.url),
                                        parsed.error()));
  }
  // The body's length is declared up front (the transport sends it as Content-Length and never
  // uses chunked coding); no other header than the content type is set.
  http::HttpRequest request{params.method, params.url, {}, std::move(body), std::nullopt};
  request.setHeader("Content-Type", contentType);
  // A store that stops taking or answering is cut instead of waited on. The platform's own
  // calls are not: completing a multipart upload or marking a build may take long with nothing
  // on the wire, and they have their own limits.
  request.cutStalls = true;
  return request;
}

// Writes straight into `params`: if a later entry of "fields" is not a string, the earlier ones
// have already been stored, so the record should not be used after a failure.
util::Status fromJson(const util::OrderedJson& j, UploadParams& params) {
  util::FieldDecoder d("UploadParams");
  d.text("method", &params.method)
      .text("url", &params.url)
      .custom("fields", [&params](const util::OrderedJson& v) -> util::Status {
        if (!v.is_object()) {
          return util::fail(util::errorf(
              "json: cannot unmarshal {} into field UploadParams.fields of type map[string]string",
              util::jsonKind(v)));
        }
        for (const auto& [k, value] : v.items()) {
          if (!value.is_string()) {
            return util::fail(util::errorf(
                "json: cannot unmarshal {} into field UploadParams.fields of type string",
                util::jsonKind(value)));
          }
          params.fields[k] = value.get<std::string>();
        }
        return {};
      });
  return d.decode(j);
}

// Reads the text without building a JSON document. False does not mean that the text is invalid,
// just that fromJson has to decide. Values are collected in a copy, so `params` is unchanged on
// false, and members that are absent keep what they held.
bool readPlainUploadParams(std::string_view text, UploadParams& params) {
  UploadParams read = params;
  util::PlainJsonReader reader(text);
  // A key given twice is read by fromJson from the document, where the later value took the
  // earlier one's place: such an answer is left to it.
  std::vector<std::string> seen;
  auto member = [&](std::string_view key) {
    // fromJson's fields, matched as util::FieldDecoder matches them: exactly, else regardless of
    // letter case (the fields' own keys are lowercase).
    const std::string lower = util::asciiLower(key);
    if (lower != "method" && lower != "url" && lower != "fields") return reader.skip();
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) return false;
    seen.emplace_back(key);
    if (reader.null()) return true;  // null leaves the field as it was
    if (lower == "method") return reader.string(read.method);
    if (lower == "url") return reader.string(read.url);
    return reader.object([&](std::string_view field) {
      std::string value;
      if (!reader.string(value)) return false;
      read.fields[std::string(field)] = std::move(value);
      return true;
    });
  };
  // Text after the closing brace also gives false, leaving the verdict to the full parser.
  if (reader.peek() != '{' || !reader.object(member) || !reader.finished()) return false;
  params = std::move(read);
  return true;
}

// Turns an answer into success, a decoding error or an APIError. A null target skips decoding.
util::Status handleResponse(const http::HttpResponse& response, const DecodeTarget* target,
                            logger::Logger& logger) {
  // Every line here is a debug line: without verbose mode (one answer per file uploaded) nothing
  // is formatted.
  logger::Logger* log = logger.verbose() ? &logger : nullptr;
  if (log) {
    log->debug("handleResponse: status={} content-type={} target={}", response.status,
               response.header("Content-Type"), target ? target->readAs : "nothing");
  }
  if (response.status >= 200 && response.status <= 299) {
    if (response.bodyError)
      return util::fail(util::errorf("failed to read response body: {}", *response.bodyError));
    // The quick reader goes first; if it declines, the document path below decodes the same body
    // or explains what is wrong. An empty 2xx body, as with a 204, skips both and succeeds with
    // the target untouched, so callers that need a value must check for it.
    if (target != nullptr && target->readPlain && !response.body.empty() &&
        target->readPlain(response.body)) {
      if (log) log->debug("Successfully parsed response");
    } else if (target != nullptr && !response.body.empty()) {
      auto doc = util::parseJson(response.body);
      // Marks the failure as UndecodableAnswer, so callers can tell it from the unreadable body
      // above, where another try might help.
      auto undecodable = [](const util::Error& cause) {
        return util::Error::withDetail(
            fmt::format("failed to decode response: {}", cause.message()),
            std::make_shared<UndecodableAnswer>());
      };
      if (!doc) return util::fail(undecodable(doc.error()));
      if (auto s = target->decode(*doc); !s) return util::fail(undecodable(s.error()));
      if (log) log->debug("Successfully parsed response");
    } else if (log) {
      log->debug("No response body to decode (target={}, bodyLen={})", target == nullptr,
                 response.body.size());
    }
    return {};
  }
  if (log) log->debug("Error response body: {}", bodyForMessage(response.body));
  // The error keeps the full body, while its message has the shortened one.
  return util::fail(makeAPIError(response.status, response.body));
}

}  // namespace orvak::platform
