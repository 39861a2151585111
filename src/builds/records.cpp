/*
 * Turns build records into JSON and back. Writing puts some keys in every time and leaves optional
 * ones out when their values are empty. Reading registers a target for each key with a
 * FieldDecoder, and the targets are filled when decode runs; a list passes each of its elements to
 * the reader for a single build. A build read from an object also keeps that object, and writing
 * the build returns it, so keys unknown to this code survive the round trip.
 */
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
  j["gameVersionId"] = r.gameVersionID;
  j["basePath"] = r.basePath;
  j["execPath"] = r.execPath;
  putIfSet(j, "gameVersion", r.gameVersion);
  putIfSet(j, "sdkVersion", r.sdkVersion);
  putIfSet(j, "runtimeEnvironment", r.runtimeEnvironment);
  putIfSet(j, "changesDescription", r.changesDescription);
  putIfSet(j, "baseBuildId", r.baseBuildID);
  putIfSet(j, "majorBuildId", r.majorBuildID);
  putIfSet(j, "requestId", r.requestID);
  putIfSet(j, "buildCreationType", r.buildCreationType);
  putIfSet(j, "buildType", r.buildType);
  return j;
}

util::OrderedJson toJson(const AssignRequest& r) {
  util::OrderedJson j = util::OrderedJson::object();
  j["gameVersionId"] = r.gameVersionID;
  j["buildId"] = r.buildID;
  j["envId"] = r.envID;
  return j;
}

util::OrderedJson toJson(const Build& b) {
  // The kept answer wins over the fields, so changing a field of a decoded build does not change
  // its JSON unless answer is reset.
  if (b.answer) return *b.answer;
  util::OrderedJson j = util::OrderedJson::object();
  j["id"] = b.id;
  putIfSet(j, "gameVersionId", b.gameVersionID);
  putIfSet(j, "buildVersion", b.buildVersion);
  putIfSet(j, "basePath", b.basePath);
  putIfSet(j, "execPath", b.execPath);
  putIfSet(j, "gameVersion", b.gameVersion);
  putIfSet(j, "sdkVersion", b.sdkVersion);
  putIfSet(j, "runtimeEnvironment", b.runtimeEnvironment);
  putIfSet(j, "changesDescription", b.changesDescription);
  j["status"] = b.status;
  if (b.createdAt) j["createdAt"] = *b.createdAt;
  if (b.updatedAt) j["updatedAt"] = *b.updatedAt;
  return j;
}

util::Status fromJson(const util::OrderedJson& j, UploadResponse& r) {
  util::FieldDecoder d("UploadResponse");
  d.text("buildId", &r.buildID);
  return d.decode(j);
}

util::Status fromJson(const util::OrderedJson& j, Build& r) {
  util::FieldDecoder d("Build");
  d.text("id", &r.id)
      .text("gameVersionId", &r.gameVersionID)
      .text("buildVersion", &r.buildVersion)
      .text("basePath", &r.basePath)
      .text("execPath", &r.execPath)
      .text("gameVersion", &r.gameVersion)
      .text("sdkVersion", &r.sdkVersion)
      .text("runtimeEnvironment", &r.runtimeEnvironment)
      .text("changesDescription", &r.changesDescription)
      .text("status", &r.status)
      .any("createdAt", &r.createdAt)
      .any("updatedAt", &r.updatedAt);
  if (auto s = d.decode(j); !s) return s;
  // Set only after every field has decoded. Without an object to keep, answer stays as it was and
  // a fresh build is written from its fields.
  if (j.is_object()) r.answer = j;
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
     // Elements are decoded into a separate list that is moved over only when all have succeeded,
     // so one bad build leaves r.data untouched.
     std::vector<Build> items(v.size());
     for (size_t i = 0; i < v.size(); ++i) {
       if (auto s = fromJson(v[i], items[i]); !s) return s;
     }
     r.data = std::move(items);
     return {};
   }).custom("total", [&r](const util::OrderedJson& v) -> util::Status {
    if (!v.is_number()) {
      return util::fail(util::Error(
          fmt::format("json: cannot unmarshal {} into field ListResponse.total of type int",
                      util::jsonKind(v))));
    }
    // Starting from a fresh count drops any earlier text, which would otherwise take precedence
    // over the new value.
    r.total = BuildCount{};
    // The JSON library keeps parsed non-negative integers as unsigned, so 42 goes into value,
    // while -1 and 1.5 are kept as text.
    if (v.is_number_unsigned()) {
      r.total.value = v.get<uint64_t>();
    } else {
      r.total.text = v.dump();
    }
    return {};
  });
  return d.decode(j);
}

std::string describe(const UploadRequest& r) {
  // Gives one line without indentation. The replace handler substitutes invalid UTF-8, where the
  // default one would throw, so a debug line cannot fail on a badly encoded description.
  return toJson(r).dump(-1, ' ', false, util::OrderedJson::error_handler_t::replace);
}

std::string describe(const UploadResponse& r) {
  return fmt::format("build ID {}", r.buildID);
}

}  // namespace orvak::builds
