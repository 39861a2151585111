#include "platform/client.hpp"

#include <algorithm>
#include <memory>

#include <fmt/format.h>

#include "config/settings.hpp"
#include "logger/logger.hpp"
#include "logger/mask.hpp"
#include "platform/api_error.hpp"
#include "platform/user_agent.hpp"
#include "util/json_text.hpp"
#include "util/text.hpp"
#include "util/url.hpp"

namespace orvak::platform {
namespace {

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

std::optional<std::string> encoded(const util::OrderedJson* body) {
  if (body == nullptr) return std::nullopt;
  return util::jsonText(*body);
}

}  // namespace

Client::Client(std::shared_ptr<const config::Config> config, const ClientOptions& options)
    : Client(std::move(config),
             http::systemTransport(http::TransportOptions{.timeout = options.timeout,
                                                          .stallWindow = options.stallWindow}),
             options) {}

Client::Client(std::shared_ptr<const config::Config> config,
               std::unique_ptr<http::HttpTransport> transport, const ClientOptions& options)
    : config_(std::move(config)),
      httpClient_(std::move(transport)),
      authService_(std::make_unique<AuthService>(config_, options.authTimeout)),
      log_(logger::fromSettings()) {}

util::Result<std::string> Client::sessionToken() {
  std::lock_guard lock(tokenMu_);
  if (sessionToken_.empty()) {
    auto token = authService_->ensureAuthenticated();
    if (!token) return util::fail(token.error());
    sessionToken_ = *token;
  }
  return sessionToken_;
}

util::Result<http::HttpResponse> Client::makeRequest(const std::string& method,
                                                     const std::string& endpoint,
                                                     const util::OrderedJson* body,
                                                     const QueryParams* queryParams) {
  return send(method, config_->apiBaseURL + "/korrin-server" + endpoint, encoded(body), queryParams,
              false);
}

util::Result<http::HttpResponse> Client::makeCloudBuildsRequest(const std::string& method,
                                                                const std::string& endpoint,
                                                                const util::OrderedJson* body,
                                                                const QueryParams* queryParams) {
  return send(method, config_->cloudBuildsURL + endpoint, encoded(body), queryParams, true);
}

util::Result<http::HttpResponse> Client::makeCloudBuildsRequest(const std::string& method,
                                                                const std::string& endpoint,
                                                                std::string jsonBody) {
  return send(method, config_->cloudBuildsURL + endpoint, std::move(jsonBody), nullptr, true);
}

util::Result<http::HttpResponse> Client::send(const std::string& method, const std::string& baseURL,
                                              std::optional<std::string> payload,
                                              const QueryParams* queryParams, bool cloudBuilds) {
  logger::Logger* log = log_.get();
  auto token = sessionToken();
  if (!token) return util::fail(util::errorf("authentication required: {}", token.error()));
  if (payload && !cloudBuilds) log->debug("Request payload: {}", *payload);

  std::string url = baseURL;
  if (queryParams != nullptr && !queryParams->empty()) {
    auto parsed = util::parseURL(url);
    if (!parsed) {
      return util::fail(util::Error::wrap(
          "failed to parse base URL: " + logger::maskURLIn(parsed.error().message(), url),
          parsed.error()));
    }
    util::QueryPairs pairs = util::parseQuery(parsed->rawQuery);
    for (const auto& [k, v] : *queryParams) util::setQueryValue(pairs, k, v);
    parsed->rawQuery = util::encodeQuery(std::move(pairs));
    parsed->hasQuery = true;
    url = parsed->toString();
  }
  if (cloudBuilds) {
    log->debugURL("Making {} request to cloud-builds: {}", method, logger::MaskedURL{url});
  } else {
    log->debugURL("Making {} request to: {}", method, logger::MaskedURL{url});
  }

  if (!validMethod(method)) {
    return util::fail(
        util::errorf("failed to create request: net/http: invalid method {}", util::quote(method)));
  }
  if (auto parsed = util::parseURL(url); !parsed) {
    return util::fail(util::Error::wrap(
        "failed to create request: " + logger::maskURLIn(parsed.error().message(), url),
        parsed.error()));
  }
  http::HttpRequest request{
      method, url, {}, payload ? http::bytesBody(std::move(*payload)) : nullptr, std::nullopt};
  request.setHeader("Content-Type", "application/json");
  request.setHeader("Authorization", "Bearer " + *token);
  request.setHeader("User-Agent", kUserAgent);
  log->debugToken("Authorization: Bearer {}", logger::maskToken(*token));
  log->debug("Sending request...");

  auto response = httpClient_->roundTrip(request);
  if (!response) return util::fail(util::errorf("failed to make request: {}", response.error()));
  log->debug("Response status: {}", response->status);
  return response;
}

util::Result<http::HttpRequest> Client::createUploadRequest(const UploadParams& params,
                                                            std::shared_ptr<http::BodySource> body,
                                                            const std::string& contentType) const {
  // Storage is only ever written to: any other method the upload service names is refused.
  if (params.method != "PUT") {
    bool plain = !params.method.empty() &&
                 std::all_of(params.method.begin(), params.method.end(), [](char c) {
                   return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
                 });
    return util::fail(
        util::errorf("the upload service asked for a {} storage request; only PUT is used",
                     plain ? params.method : util::quote(params.method)));
  }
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

util::Status handleResponse(const http::HttpResponse& response, const DecodeTarget* target) {
  // Every line here is a debug line: without verbose mode (one answer per file uploaded) no
  // logger is made and nothing is formatted.
  std::unique_ptr<logger::Logger> log;
  if (config::settings().verbose) log = logger::fromSettings();
  if (log) {
    log->debug("handleResponse: status={} content-type={} target={}", response.status,
               response.header("Content-Type"), target ? target->readAs : "nothing");
  }
  if (response.status >= 200 && response.status <= 299) {
    if (response.bodyError)
      return util::fail(util::errorf("failed to read response body: {}", *response.bodyError));
    if (target != nullptr && !response.body.empty()) {
      auto doc = util::parseJson(response.body);
      if (!doc) return util::fail(util::errorf("failed to decode response: {}", doc.error()));
      if (auto s = target->decode(*doc); !s)
        return util::fail(util::errorf("failed to decode response: {}", s.error()));
      if (log) log->debug("Successfully parsed response");
    } else if (log) {
      log->debug("No response body to decode (target={}, bodyLen={})", target == nullptr,
                 response.body.size());
    }
    return {};
  }
  if (log) log->debug("Error response body: {}", bodyForMessage(response.body));
  return util::fail(makeAPIError(response.status, response.body));
}

}  // namespace orvak::platform
