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
  std::string GameVersionID;                    // "gameVersionId", always written
  std::string BasePath;                         // "basePath", always written
  std::string ExecPath;                         // "execPath", always written
  std::string GameVersion;                      // "gameVersion"
  std::string SDKVersion;                       // "sdkVersion"
  std::string RuntimeEnvironment;               // "runtimeEnvironment"
  std::string ChangesDescription;               // "changesDescription"
  std::string BaseBuildID;                      // "baseBuildId"
  std::string MajorBuildID;                     // "majorBuildId"
  std::string RequestID;                        // "requestId"
  builds::BuildCreationType BuildCreationType;  // "buildCreationType"
  builds::BuildType BuildType;                  // "buildType"
};

struct UploadResponse {
  std::string BuildID;  // "buildId"
};

// One build as the API returns it.
struct Build {
  std::string ID;
  std::string GameVersionID;
  std::string BuildVersion;
  std::string BasePath;
  std::string ExecPath;
  std::string GameVersion;
  std::string SDKVersion;
  std::string RuntimeEnvironment;
  std::string ChangesDescription;
  std::string Status;
  std::optional<util::OrderedJson> CreatedAt;  // any JSON value; absent when not sent
  std::optional<util::OrderedJson> UpdatedAt;
  // The object as the platform answered it, unknown keys included; none for a build made here.
  std::optional<util::OrderedJson> Answer;
};

struct ListRequest {
  std::string GameVersionID;
  std::string SortBy;
  std::string SortOrder;
};

struct ListResponse {
  std::vector<Build> Data;  // "data"
  int64_t Total = 0;        // "total"
};

struct AssignRequest {
  std::string GameVersionID;  // "gameVersionId"
  std::string BuildID;        // "buildId"
  std::string EnvID;          // "envId"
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
