#include "platform/builds_service.hpp"

#include "logger/logger.hpp"
#include "util/url.hpp"

namespace orvak::platform {

util::Result<builds::UploadResponse> BuildsService::Upload(const builds::UploadRequest& req) {
  auto log = logger::FromSettings();
  log->Debug("BuildsService.Upload called with:");
  log->Debug("Game ID: {}", req.GameVersionID);
  log->Debug("Base Path: {}", req.BasePath);
  log->Debug("Exec Path: {}", req.ExecPath);
  log->Debug("Game Version: {}", req.GameVersion);
  log->Debug("SDK Version: {}", req.SDKVersion);
  log->Debug("Runtime Environment: {}", req.RuntimeEnvironment);
  log->Debug("Changes Description: {}", req.ChangesDescription);
  log->Debug("Base Build ID: {}", req.BaseBuildID);
  log->Debug("Major Build ID: {}", req.MajorBuildID);
  log->Debug("Request ID: {}", req.RequestID);
  log->Info("");

  util::OrderedJson body = builds::toJson(req);
  auto response = client_->makeRequest("POST", "/game-builds", &body);
  if (!response) return util::fail(util::errorf("upload request failed: {}", response.error()));
  log->Debug("API response received:");
  log->Debug("Status Code: {}", response->status);
  log->Debug("Content Type: {}", response->header("Content-Type"));
  log->Debug("Response Headers: {}", http::describeHeaders(response->headers));
  log->Info("");

  builds::UploadResponse result;
  auto target = decodeInto(result, "*builds.UploadResponse");
  if (auto s = handleResponse(*response, &target); !s) {
    return util::fail(util::errorf("failed to process upload response: {}", s.error()));
  }
  log->Debug("Parsed response:");
  log->Debug("Build ID: {}", result.BuildID);
  log->Debug("Response type: {}", "*builds.UploadResponse");
  log->Debug("Response: {}", builds::describe(result));
  log->Info("");
  return result;
}

util::Result<builds::ListResponse> BuildsService::List(const builds::ListRequest& req) {
  QueryParams query;
  if (!req.SortBy.empty()) {
    query["sortBy"] = req.SortBy;
    if (!req.SortOrder.empty()) query["sortOrder"] = req.SortOrder;
  }
  auto response = client_->makeRequest(
      "GET", "/game-builds/" + util::pathSegment(req.GameVersionID), nullptr, &query);
  if (!response) return util::fail(util::errorf("list request failed: {}", response.error()));
  builds::ListResponse result;
  auto target = decodeInto(result, "*builds.ListResponse");
  if (auto s = handleResponse(*response, &target); !s) {
    return util::fail(util::errorf("failed to process list response: {}", s.error()));
  }
  return result;
}

util::Result<builds::Build> BuildsService::Get(const std::string& gameVersionID,
                                               const std::string& buildID) {
  auto response = client_->makeRequest(
      "GET", "/game-builds/" + util::pathSegment(gameVersionID) + "/" + util::pathSegment(buildID));
  if (!response) return util::fail(util::errorf("get request failed: {}", response.error()));
  builds::Build result;
  auto target = decodeInto(result, "*builds.Build");
  if (auto s = handleResponse(*response, &target); !s) {
    return util::fail(util::errorf("failed to process get response: {}", s.error()));
  }
  return result;
}

util::Status BuildsService::Assign(const builds::AssignRequest& req) {
  auto log = logger::FromSettings();
  log->Debug("BuildsService.Assign called with:");
  log->Debug("Game ID: {}", req.GameVersionID);
  log->Debug("Build ID: {}", req.BuildID);
  log->Debug("Env ID: {}", req.EnvID);
  util::OrderedJson body = builds::toJson(req);
  auto response = client_->makeRequest("POST", "/game-builds/deploy-build-to-env", &body);
  if (!response) return util::fail(util::errorf("assign request failed: {}", response.error()));
  if (auto s = handleResponse(*response, nullptr); !s)
    return util::fail(util::errorf("failed to assign build: {}", s.error()));
  return {};
}

}  // namespace orvak::platform
