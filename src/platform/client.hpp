#pragma once
// The one path through which the tool talks to the platform: JSON requests to the builds API
// and to the cloud-builds service with the session token as bearer, and the transport that
// also carries the uploads to presigned storage URLs.
//
// A Client obtains its session token on its first request and keeps it until the platform
// answers 401 to it; it then exchanges the access token again, once, and sends the request
// again (threads that meet the same expired session wait for that one exchange). Every call
// goes through the platform's retry policy (platform/retry_policy.hpp). Once the first request
// has completed, any number of threads may use the Client at once.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "config/config.hpp"
#include "http/http_transport.hpp"
#include "logger/logger.hpp"
#include "platform/auth_service.hpp"
#include "platform/retry_policy.hpp"
#include "util/error.hpp"
#include "util/json_decode.hpp"
#include "util/time_scale.hpp"

namespace orvak::platform {

using QueryParams = std::map<std::string, std::string>;  // sent with the keys in ascending order

// Where handleResponse puts a decoded body.
struct DecodeTarget {
  std::string readAs;  // what the answer is read as, in debug lines: "the upload's parameters"
  std::function<util::Status(const util::OrderedJson&)> decode;
  // Optional: reads the answer's plain form straight from its text (util::PlainJsonReader) into
  // the same record as `decode` would, true when it did; false leaves the record as it was, and
  // the text is parsed and decoded in full.
  std::function<bool(std::string_view)> readPlain;
};

template <class T>
DecodeTarget decodeInto(T& record, std::string readAs) {
  return DecodeTarget{std::move(readAs),
                      [&record](const util::OrderedJson& j) { return fromJson(j, record); }};
}

// The method and presigned URL of a storage request.
struct UploadParams {
  std::string method;
  std::string url;
  std::map<std::string, std::string> fields;
};

util::Status fromJson(const util::OrderedJson& j, UploadParams& params);
// The plain form of the upload service's answer ({"method":"PUT","url":"...","fields":{}}) read
// without a document, as fromJson would read it; false (and `params` as it was) for any other
// form, which fromJson then reads or refuses.
bool readPlainUploadParams(std::string_view text, UploadParams& params);

struct ClientOptions {
  std::chrono::milliseconds timeout{
      util::scaledLimit(std::chrono::minutes(30))};  // every exchange of the Client
  std::chrono::milliseconds authTimeout{util::scaledLimit(std::chrono::seconds(30))};
  // A storage request moving less than 1 KiB/s for this long is cut (not shortened by the
  // test time scale: a loaded test machine must not read as a stalled store).
  std::chrono::milliseconds stallWindow{std::chrono::seconds(60)};
  RetryPolicy retry;
  // A PEM file of certificate authorities trusted beside the system's, for every transport of
  // the Client (the session exchange's too); empty: the system's only.
  std::string caBundle;
  // Idle connections kept per host: an upload keeps one for each of its workers, which take
  // turns with the cloud-builds service and storage.
  size_t idleConnectionsPerHost = 10;
};

// How one call is sent, beyond its method, URL and body.
struct CallOptions {
  Replay replay = Replay::Safe;
  // No try starts past this point, and the try in flight is cut there.
  std::optional<http::Clock::time_point> deadline;
  // False: the call is sent even after an interruption (the mark of an interrupted build).
  bool cancellable = true;
};

// Found in the chain of a call's error when the call itself was never sent (the session exchange
// failed first, or the request could not be made): the platform cannot have acted on it.
struct CallNotSent final : util::ErrorDetail {};

// The error of a platform call whose TLS certificate could not be verified, saying what to do.
util::Error certificateError(const util::Error& cause);

// A platform call made ready to send: its request, with the session token as bearer, and what
// bounds its tries. Made by Client::prepare; sent by Client::sendPrepared, or its first try on an
// exchange loop (http/exchange_loop.hpp) and the rest, when it needs more, by sendPrepared.
struct PreparedCall {
  RetriedCall call;
  http::HttpRequest request;
  std::string token;  // the session token the request carries
};

class Client {
 public:
  // `log` takes the request lines (debug lines, formatted only in verbose mode) and those of the
  // session exchange; the Client and every service over it speak through it.
  Client(std::shared_ptr<const config::Config> config, std::shared_ptr<logger::Logger> log,
         const ClientOptions& options = {});
  // A Client that sends through the given transport (the session exchange keeps its own).
  Client(std::shared_ptr<const config::Config> config, std::shared_ptr<logger::Logger> log,
         std::unique_ptr<http::HttpTransport> transport, const ClientOptions& options = {});

  // A request to the builds API: <api base>/korrin-server<endpoint>.
  util::Result<http::HttpResponse> makeRequest(const std::string& method,
                                               const std::string& endpoint,
                                               const util::OrderedJson* body = nullptr,
                                               const QueryParams* queryParams = nullptr,
                                               const CallOptions& options = {});
  // A request to the cloud-builds service: <cloud-builds URL><endpoint>.
  util::Result<http::HttpResponse> makeCloudBuildsRequest(const std::string& method,
                                                          const std::string& endpoint,
                                                          const util::OrderedJson* body = nullptr,
                                                          const QueryParams* queryParams = nullptr,
                                                          const CallOptions& options = {});
  // The same with a body already written as JSON text (util::jsonText's form): for a body too
  // large to build as a document first, such as the registration of a hundred thousand files.
  util::Result<http::HttpResponse> makeCloudBuildsRequest(const std::string& method,
                                                          const std::string& endpoint,
                                                          std::string jsonBody);

  // A GET to the cloud-builds service made ready to send (see PreparedCall); its errors are
  // those of makeCloudBuildsRequest for a call that could not be sent.
  util::Result<PreparedCall> prepareCloudBuildsCall(const std::string& endpoint,
                                                    const QueryParams* queryParams);
  // Sends a prepared call under the retry policy and the session's renewal, and returns what
  // makeCloudBuildsRequest would. With `firstTry`, the outcome of its first try, sent elsewhere:
  // the call goes on from there, as if that try had been its own.
  util::Result<http::HttpResponse> sendPrepared(
      PreparedCall& prepared, std::optional<util::Result<http::HttpResponse>> firstTry = {});
  // Whether the outcome of a prepared call's first try ends the call as it is: an answer in
  // 200-299 whose body arrived. answered() then makes it what sendPrepared would have returned.
  static bool endsCall(const util::Result<http::HttpResponse>& outcome);
  void answered(const PreparedCall& prepared, http::HttpResponse& response) const;

  // A storage request to a presigned URL: the method, the body with its exact length, the
  // content type; no credentials of the tool.
  util::Result<http::HttpRequest> createUploadRequest(const UploadParams& params,
                                                      std::shared_ptr<http::BodySource> body,
                                                      const std::string& contentType) const;

  // From now on every cancellable call ends as soon as `stop` is set (an interruption), also in a
  // wait between tries, with an error wrapping util::ErrInterrupted. Set before the calls it
  // governs start; `stop` must outlive them.
  void setInterruption(const std::atomic<bool>* stop) { interruption_.store(stop); }

  // The Client's HTTP client.
  http::HttpTransport& httpClient() { return *httpClient_; }

  // Sends a storage request (made by createUploadRequest) on the Client's HTTP client. The body
  // of an answer outside 200-299 comes back with the request's presigned credentials and the
  // Client's tokens masked, as every text of the store must be before it is shown or saved.
  util::Result<http::HttpResponse> sendToStorage(const http::HttpRequest& request);
  // The same masking for an answer of a storage request sent elsewhere (an exchange loop).
  void maskStorageAnswer(const http::HttpRequest& request, http::HttpResponse& response);

  const config::Config& config() const { return *config_; }
  // The logger the Client was handed, for the services that send through it.
  logger::Logger& log() const { return *log_; }

 private:
  // `payload`: the JSON text of the body; none for a request without body.
  util::Result<http::HttpResponse> send(const std::string& method, const std::string& url,
                                        std::optional<std::string> payload,
                                        const QueryParams* queryParams, bool cloudBuilds,
                                        const CallOptions& options);
  util::Result<PreparedCall> prepare(const std::string& method, const std::string& url,
                                     std::optional<std::string> payload,
                                     const QueryParams* queryParams, bool cloudBuilds,
                                     const CallOptions& options);
  // Sets the request's bearer (for the first try and after a renewal), with its debug lines.
  void readyTry(PreparedCall& prepared) const;
  // The session token, exchanging the access token first when there is none yet, or when the
  // one there is `expired` (the platform answered 401 to it).
  util::Result<std::string> sessionToken(const RetriedCall& call, const std::string& expired = "");
  // The access token and, once held, the session token: what an answer must never show.
  std::vector<std::string> tokens();

  std::shared_ptr<const config::Config> config_;
  const std::shared_ptr<logger::Logger> log_;
  std::unique_ptr<http::HttpTransport> httpClient_;
  std::unique_ptr<AuthService> authService_;
  RetryPolicy retry_;
  std::atomic<const std::atomic<bool>*> interruption_{nullptr};
  std::mutex tokenMu_;
  std::string sessionToken_;  // guarded by tokenMu_; replaced only when the platform expired it
};

// Turns an answer into a decoded record (status 200-299) or an APIError (any other status).
// A 2xx answer with an empty body leaves the target as it was. Its lines are debug lines of `log`.
util::Status handleResponse(const http::HttpResponse& response, const DecodeTarget* target,
                            logger::Logger& log);

}  // namespace orvak::platform
