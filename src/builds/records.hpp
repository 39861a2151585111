#pragma once
// The records of builds and of the requests about them, with their JSON forms on the builds
// API: fields are written in the order listed, some left out when empty; reading matches keys
// exactly, else regardless of letter case, ignores unknown keys and leaves a field as it was
// for a JSON null.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/error.hpp"
#include "util/json_decode.hpp"

namespace orvak::builds {

using BuildType = std::string;          // "major" or "minor"
using BuildCreationType = std::string;  // "new" or "sdkFree"

// The metadata of a build to create.
struct UploadRequest {
  std::string gameVersionID;                    // "gameVersionId", always written
  std::string basePath;                         // "basePath", always written
  std::string execPath;                         // "execPath", always written
  std::string gameVersion;                      // "gameVersion"
  std::string sdkVersion;                       // "sdkVersion"
  std::string runtimeEnvironment;               // "runtimeEnvironment"
  std::string changesDescription;               // "changesDescription"
  std::string baseBuildID;                      // "baseBuildId"
  std::string majorBuildID;                     // "majorBuildId"
  std::string requestID;                        // "requestId"
  builds::BuildCreationType buildCreationType;  // "buildCreationType"
  builds::BuildType buildType;                  // "buildType"
};

struct UploadResponse {
  std::string buildID;  // "buildId"
};

// One build as the API returns it.
struct Build {
  std::string id;
  std::string gameVersionID;
  std::string buildVersion;
  std::string basePath;
  std::string execPath;
  std::string gameVersion;
  std::string sdkVersion;
  std::string runtimeEnvironment;
  std::string changesDescription;
  std::string status;
  std::optional<util::OrderedJson> createdAt;  // any JSON value; absent when not sent
  std::optional<util::OrderedJson> updatedAt;
  // The object as the platform answered it, unknown keys included; none for a build made here.
  std::optional<util::OrderedJson> answer;
};

struct ListRequest {
  std::string gameVersionID;
  std::string sortBy;
  std::string sortOrder;
};

// The platform's count of a game's builds, exact: a 64-bit unsigned integer, else (a negative,
// fractional or larger number) the number's JSON text.
struct BuildCount {
  uint64_t value = 0;
  std::optional<std::string> text;

  bool zero() const { return !text && value == 0; }
  std::string str() const { return text ? *text : std::to_string(value); }
};

struct ListResponse {
  std::vector<Build> data;  // "data"
  BuildCount total;         // "total"
};

struct AssignRequest {
  std::string gameVersionID;  // "gameVersionId"
  std::string buildID;        // "buildId"
  std::string envID;          // "envId"
};

util::OrderedJson toJson(const UploadRequest& r);
util::OrderedJson toJson(const AssignRequest& r);
// The build as the platform answered it, else its fields under the platform's keys.
util::OrderedJson toJson(const Build& b);

util::Status fromJson(const util::OrderedJson& j, UploadResponse& r);
util::Status fromJson(const util::OrderedJson& j, Build& r);
util::Status fromJson(const util::OrderedJson& j, ListResponse& r);

// The records for debug lines: the request as its JSON body, the answer as "build ID <id>".
std::string describe(const UploadRequest& r);
std::string describe(const UploadResponse& r);

}  // namespace orvak::builds
