#include "builds/records.hpp"

#include <fmt/format.h>

namespace orvak::builds {
namespace {

void putIfSet(util::OrderedJson& j, const char* key, const std::string& value) {
  if (!value.empty()) j[key] = value;
}

}  // namespace

util::OrderedJson toJson(const UploadRequest& r) {
  util::OrderedJson j = util::OrderedJson::object();
  j["gameVersionId"] = r.GameVersionID;
  j["basePath"] = r.BasePath;
  j["execPath"] = r.ExecPath;
  putIfSet(j, "gameVersion", r.GameVersion);
  putIfSet(j, "sdkVersion", r.SDKVersion);
  putIfSet(j, "runtimeEnvironment", r.RuntimeEnvironment);
  putIfSet(j, "changesDescription", r.ChangesDescription);
  putIfSet(j, "baseBuildId", r.BaseBuildID);
  putIfSet(j, "majorBuildId", r.MajorBuildID);
  putIfSet(j, "requestId", r.RequestID);
  putIfSet(j, "buildCreationType", r.BuildCreationType);
  putIfSet(j, "buildType", r.BuildType);
  return j;
}

util::OrderedJson toJson(const AssignRequest& r) {
  util::OrderedJson j = util::OrderedJson::object();
  j["gameVersionId"] = r.GameVersionID;
  j["buildId"] = r.BuildID;
  j["envId"] = r.EnvID;
  return j;
}

util::OrderedJson toJson(const Build& b) {
  if (b.Answer) return *b.Answer;
  util::OrderedJson j = util::OrderedJson::object();
  j["id"] = b.ID;
  putIfSet(j, "gameVersionId", b.GameVersionID);
  putIfSet(j, "buildVersion", b.BuildVersion);
  putIfSet(j, "basePath", b.BasePath);
  putIfSet(j, "execPath", b.ExecPath);
  putIfSet(j, "gameVersion", b.GameVersion);
  putIfSet(j, "sdkVersion", b.SDKVersion);
  putIfSet(j, "runtimeEnvironment", b.RuntimeEnvironment);
  putIfSet(j, "changesDescription", b.ChangesDescription);
  j["status"] = b.Status;
  if (b.CreatedAt) j["createdAt"] = *b.CreatedAt;
  if (b.UpdatedAt) j["updatedAt"] = *b.UpdatedAt;
  return j;
}

util::Status fromJson(const util::OrderedJson& j, UploadResponse& r) {
  util::FieldDecoder d("UploadResponse");
  d.text("buildId", &r.BuildID);
  return d.decode(j);
}

util::Status fromJson(const util::OrderedJson& j, Build& r) {
  util::FieldDecoder d("Build");
  d.text("id", &r.ID)
      .text("gameVersionId", &r.GameVersionID)
      .text("buildVersion", &r.BuildVersion)
      .text("basePath", &r.BasePath)
      .text("execPath", &r.ExecPath)
      .text("gameVersion", &r.GameVersion)
      .text("sdkVersion", &r.SDKVersion)
      .text("runtimeEnvironment", &r.RuntimeEnvironment)
      .text("changesDescription", &r.ChangesDescription)
      .text("status", &r.Status)
      .any("createdAt", &r.CreatedAt)
      .any("updatedAt", &r.UpdatedAt);
  if (auto s = d.decode(j); !s) return s;
  if (j.is_object()) r.Answer = j;
  return {};
}

util::Status fromJson(const util::OrderedJson& j, ListResponse& r) {
  util::FieldDecoder d("ListResponse");
  d.custom("data", [&r](const util::OrderedJson& v) -> util::Status {
     if (!v.is_array()) {
       return util::fail(util::Error(
           fmt::format("json: cannot unmarshal {} into field ListResponse.data of type []Build",
                       util::jsonKind(v))));
     }
     std::vector<Build> items(v.size());
     for (size_t i = 0; i < v.size(); ++i) {
       if (auto s = fromJson(v[i], items[i]); !s) return s;
     }
     r.Data = std::move(items);
     return {};
   }).integer("total", &r.Total);
  return d.decode(j);
}

std::string describe(const UploadRequest& r) {
  return toJson(r).dump(-1, ' ', false, util::OrderedJson::error_handler_t::replace);
}

std::string describe(const UploadResponse& r) {
  return fmt::format("build ID {}", r.BuildID);
}

}  // namespace orvak::builds
