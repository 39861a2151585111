/*
 * Wraps four calls of the builds API around the shared Client. Each method builds a path and a
 * body or query, lets makeRequest handle the session, retries and masking, then has handleResponse
 * judge the status and, where a result is expected, decode the body into a local record. Failures
 * are wrapped with a prefix that tells whether the sending or the processing of the answer went
 * wrong. Creating a build is the delicate one: its errors also warn when the build may exist
 * despite the failure.
 */
#include "platform/builds_service.hpp"

#include "logger/logger.hpp"
#include "util/url.hpp"

namespace orvak::platform {
namespace {

// What the answer to a build's creation is read as, in debug lines.
constexpr const char* kNewBuild = "the new build";

// Said when a creation got no answer that shows it was refused.
constexpr const char* kMayHaveCreated =
    "the platform may have created the build anyway: look at the game's builds (orvak builds "
    "list) before uploading again";

}  // namespace

util::Result<builds::UploadResponse> BuildsService::upload(const builds::UploadRequest& req) {
  logger::Logger* log = &client_->log();
  log->debug("BuildsService.Upload called with:");
  log->debug("Game ID: {}", req.gameVersionID);
  log->debug("Base Path: {}", req.basePath);
  log->debug("Exec Path: {}", req.execPath);
  log->debug("Game Version: {}", req.gameVersion);
  log->debug("SDK Version: {}", req.sdkVersion);
  log->debug("Runtime Environment: {}", req.runtimeEnvironment);
  log->debug("Changes Description: {}", req.changesDescription);
  log->debug("Base Build ID: {}", req.baseBuildID);
  log->debug("Major Build ID: {}", req.majorBuildID);
  log->debug("Request ID: {}", req.requestID);
  log->info("");

  util::OrderedJson body = builds::toJson(req);
  // The creation is sent again only where the platform certainly did not act on it.
  auto response =
      client_->makeRequest("POST", "/game-builds", &body, nullptr, {.replay = Replay::OnlyUnacted});
  // Decides whether a later failure gets the kMayHaveCreated warning. An error carrying
  // CallNotSent, such as a failed token exchange in Client::prepare, shows that the creation never
  // left, so no warning is due. With an answer in hand, mayHaveActed alone decides. It is worked
  // out here because both failure paths below need it.
  const bool unsure =
      mayHaveActed(response) && (response || response.error().find<CallNotSent>() == nullptr);
  if (!response) {
    if (unsure) {
      return util::fail(
          util::errorf("upload request failed: {}; {}", response.error(), kMayHaveCreated));
    }
    return util::fail(util::errorf("upload request failed: {}", response.error()));
  }
  log->debug("API response received:");
  log->debug("Status Code: {}", response->status);
  log->debug("Content Type: {}", response->header("Content-Type"));
  log->debug("Response Headers: {}", http::describeHeaders(response->headers));
  log->info("");

  builds::UploadResponse result;
  auto target = decodeInto(result, kNewBuild);
  // Fails for a status outside 200-299, a body that could not be read and a body that does not
  // decode. In the last two cases the platform may well have created the build, so the warning
  // applies here too.
  if (auto s = handleResponse(*response, &target, client_->log()); !s) {
    if (unsure) {
      return util::fail(
          util::errorf("failed to process upload response: {}; {}", s.error(), kMayHaveCreated));
    }
    return util::fail(util::errorf("failed to process upload response: {}", s.error()));
  }
  log->debug("Parsed response:");
  log->debug("Build ID: {}", result.buildID);
  log->debug("Response type: {}", kNewBuild);
  log->debug("Response: {}", builds::describe(result));
  log->info("");
  return result;
}

util::Result<builds::ListResponse> BuildsService::list(const builds::ListRequest& req) {
  QueryParams query;
  // A sort order means nothing without a field to sort by: with sortBy empty and sortOrder "desc",
  // neither parameter is sent. The query then stays empty, and Client::prepare leaves the URL as
  // it is.
  if (!req.sortBy.empty()) {
    query["sortBy"] = req.sortBy;
    if (!req.sortOrder.empty()) query["sortOrder"] = req.sortOrder;
  }
  auto response = client_->makeRequest(
      "GET", "/game-builds/" + util::pathSegment(req.gameVersionID), nullptr, &query);
  if (!response) return util::fail(util::errorf("list request failed: {}", response.error()));
  builds::ListResponse result;
  auto target = decodeInto(result, "the game's builds");
  if (auto s = handleResponse(*response, &target, client_->log()); !s) {
    return util::fail(util::errorf("failed to process list response: {}", s.error()));
  }
  return result;
}

// Unlike the other methods, this one passes the caller's CallOptions through, so a caller can set
// a deadline or choose whether an interruption ends the call.
util::Result<builds::Build> BuildsService::get(const std::string& gameVersionID,
                                               const std::string& buildID,
                                               const CallOptions& options) {
  auto response = client_->makeRequest(
      "GET", "/game-builds/" + util::pathSegment(gameVersionID) + "/" + util::pathSegment(buildID),
      nullptr, nullptr, options);
  if (!response) return util::fail(util::errorf("get request failed: {}", response.error()));
  builds::Build result;
  auto target = decodeInto(result, "the build");
  if (auto s = handleResponse(*response, &target, client_->log()); !s) {
    return util::fail(util::errorf("failed to process get response: {}", s.error()));
  }
  return result;
}

util::Status BuildsService::assign(const builds::AssignRequest& req) {
  logger::Logger* log = &client_->log();
  log->debug("BuildsService.Assign called with:");
  log->debug("Game ID: {}", req.gameVersionID);
  log->debug("Build ID: {}", req.buildID);
  log->debug("Env ID: {}", req.envID);
  util::OrderedJson body = builds::toJson(req);
  auto response = client_->makeRequest("POST", "/game-builds/deploy-build-to-env", &body);
  if (!response) return util::fail(util::errorf("assign request failed: {}", response.error()));
  // The null target means that a 2xx answer counts as success whatever its body says. A body that
  // could not be read still fails.
  if (auto s = handleResponse(*response, nullptr, client_->log()); !s)
    return util::fail(util::errorf("failed to assign build: {}", s.error()));
  return {};
}

}  // namespace orvak::platform
