/*
 * Turns each cloud-builds operation into a request sent through the Client, and its answer into a
 * record or an error naming the step that failed. Calls judged by status alone end in check, while
 * answers with a body to read go through handleResponse and a decoder. A multipart upload runs
 * startMultipart, then partURL, then completeMultipart, the later calls needing the upload ID and
 * key that the first returned. The parameters of a single-request upload come in one call, or in
 * two halves that share a PreparedCall. The object keeps only the Client, so callers carry IDs,
 * keys and part lists from call to call.
 */
#include "platform/cloud_builds.hpp"

#include <fmt/format.h>

#include "platform/api_error.hpp"
#include "util/json_text.hpp"
#include "util/text.hpp"
#include "util/url.hpp"

namespace orvak::platform {
namespace {

// For calls whose body is not decoded here; the decoded ones leave the status to handleResponse.
bool succeeded(const http::HttpResponse& response) {
  return response.status >= 200 && response.status <= 299;
}

}  // namespace

// Name and content type go out twice, at the top level and as metadata. The map sorts its keys, so
// the order written here has no effect on the query.
QueryParams uploadParamsQuery(const StoredFile& file) {
  return QueryParams{{"filename", file.name},
                     {"type", file.contentType},
                     {"metadata[buildId]", file.buildID},
                     {"metadata[relativePath]", file.relativePath},
                     {"metadata[basePath]", file.basePath},
                     {"metadata[name]", file.name},
                     {"metadata[type]", file.contentType}};
}

// Describes the file with the same values as uploadParamsQuery, the metadata nested instead of
// spelled in the keys. A field added to one description likely belongs in the other. Unlike the
// query, members keep the order written here.
util::OrderedJson multipartStartBody(const StoredFile& file) {
  return util::OrderedJson{{"filename", file.name},
                           {"metadata",
                            {{"basePath", file.basePath},
                             {"buildId", file.buildID},
                             {"name", file.name},
                             {"relativePath", file.relativePath},
                             {"type", file.contentType}}},
                           {"type", file.contentType}};
}

util::Status decodeMultipartUpload(const util::OrderedJson& j, MultipartUpload& m) {
  util::FieldDecoder d("MultipartUpload");
  d.text("uploadId", &m.uploadID).text("key", &m.key);
  return d.decode(j);
}

// A JSON null counts as an empty map and leaves `out` as it was. Entries are added to what `out`
// already holds, a key that is already there being overwritten.
util::Status decodeTextMap(const util::OrderedJson& j, std::map<std::string, std::string>& out) {
  if (j.is_null()) return {};
  if (!j.is_object()) {
    return util::fail(util::errorf("json: cannot unmarshal {} into value of type map[string]string",
                                   util::jsonKind(j)));
  }
  for (const auto& [k, v] : j.items()) {
    // One value that is not a string fails the whole decode, even under a key nobody asks for;
    // entries copied before it stay in `out`, so a caller must not use the map after an error.
    if (!v.is_string()) {
      return util::fail(
          util::errorf("json: cannot unmarshal {} into value of type string", util::jsonKind(v)));
    }
    out[k] = v.get<std::string>();
  }
  return {};
}

util::Status CloudBuilds::registerBuildFiles(const std::string& buildId,
                                             const std::vector<BuildFileEntry>& files) {
  // The text is written file by file, as the whole document would be written: a document of a
  // hundred thousand files first would take several times the memory of its text.
  std::string body = "{\"buildId\":";
  util::appendJsonString(body, buildId);
  body += ",\"files\":[";
  for (size_t i = 0; i < files.size(); ++i) {
    const BuildFileEntry& e = files[i];
    // The comma goes before each entry but the first, so an empty list still closes as "files":[].
    // One file a.txt of 5 bytes without checksum, in build b1, gives
    // {"buildId":"b1","files":[{"path":"a.txt","size":5}]}.
    body += i == 0 ? "{\"path\":" : ",{\"path\":";
    util::appendJsonString(body, e.path);
    body += ",\"size\":";
    body += std::to_string(e.size);
    if (!e.crc64nvme.empty()) {
      body += ",\"crc64nvme\":";
      util::appendJsonString(body, e.crc64nvme);
    }
    body += '}';
  }
  body += "]}";
  // Moving the text selects the overload that takes finished JSON and spares a second copy of a
  // body that may be very large.
  return check(client_->makeCloudBuildsRequest("POST", "/register-build-files", std::move(body)),
               "failed to register build files", "failed to register build files, status");
}

util::Status CloudBuilds::uploadDone(const std::string& buildId) {
  return callForStatus("PUT", "/upload-done/" + util::pathSegment(buildId), nullptr,
                       "failed to mark upload as complete",
                       "failed to mark upload as complete, status");
}

// Takes options, unlike uploadDone, because this mark may have to go out after an interruption: a
// caller then passes cancellable = false, or the call would end before it is sent.
util::Status CloudBuilds::uploadFailed(const std::string& buildId, const CallOptions& options) {
  return callForStatus("PUT", "/upload-failed/" + util::pathSegment(buildId), nullptr,
                       "failed to mark upload as failed", "mark upload failed failed with status",
                       options);
}

util::Status CloudBuilds::callForStatus(const std::string& method, const std::string& endpoint,
                                        const util::OrderedJson* body, std::string_view unsent,
                                        std::string_view refused, const CallOptions& options) {
  return check(client_->makeCloudBuildsRequest(method, endpoint, body, nullptr, options), unsent,
               refused);
}

// Separates no answer at all from an answer that refuses. `refused` is followed by a space and the
// status number, so its wording must lead into it: "failed to mark upload as complete, status"
// with a 500 reads "failed to mark upload as complete, status 500: <body>".
util::Status CloudBuilds::check(const util::Result<http::HttpResponse>& response,
                                std::string_view unsent, std::string_view refused) {
  if (!response) return util::fail(util::errorf("{}: {}", unsent, response.error()));
  if (!succeeded(*response)) {
    return util::fail(
        util::errorf("{} {}: {}", refused, response->status, bodyForMessage(response->body)));
  }
  return {};
}

// Runs both halves in place; with no first try handed over, readUploadParams does all the sending.
util::Result<UploadParams> CloudBuilds::uploadParams(const StoredFile& file) {
  auto prepared = prepareUploadParams(file);
  if (!prepared) return util::fail(prepared.error());
  return readUploadParams(*prepared);
}

util::Result<PreparedCall> CloudBuilds::prepareUploadParams(const StoredFile& file) {
  const QueryParams query = uploadParamsQuery(file);
  // The parameters request itself is not sent here, so an error at this point means the call could
  // not be made ready.
  auto prepared = client_->prepareCloudBuildsCall("/s3/params", &query);
  if (!prepared)
    return util::fail(util::errorf("failed to get upload params: {}", prepared.error()));
  return prepared;
}

util::Result<UploadParams> CloudBuilds::readUploadParams(
    PreparedCall& prepared, std::optional<util::Result<http::HttpResponse>> firstTry) {
  // A placeholder only: both branches below replace it.
  util::Result<http::HttpResponse> response = http::HttpResponse{};
  // A first try that already ended the call is taken as the answer and nothing more is sent.
  // Otherwise, with a failed try or none, sendPrepared carries on, counting a given try as the
  // call's own.
  if (firstTry && Client::endsCall(*firstTry)) {
    response = std::move(*firstTry);
    // Without this step the answer would differ from what sendPrepared returns for the same
    // exchange.
    client_->answered(prepared, *response);
  } else {
    response = client_->sendPrepared(prepared, std::move(firstTry));
  }
  if (!response)
    return util::fail(util::errorf("failed to get upload params: {}", response.error()));
  UploadParams params;
  // The target refers to the local `params`, so it must not outlive this function.
  auto target = decodeInto(params, "the upload's parameters");
  // One answer per file: its plain form is read without a document.
  target.readPlain = [&params](std::string_view text) {
    return readPlainUploadParams(text, params);
  };
  // A status outside 200-299 also becomes an error here, so a refusal by the service carries the
  // "failed to parse" prefix as well.
  if (auto s = handleResponse(*response, &target, client_->log()); !s) {
    return util::fail(util::errorf("failed to parse upload params: {}", s.error()));
  }
  return params;
}

util::Result<MultipartUpload> CloudBuilds::startMultipart(const StoredFile& file) {
  const util::OrderedJson body = multipartStartBody(file);
  auto response = client_->makeCloudBuildsRequest("POST", "/s3/multipart", &body);
  if (!response)
    return util::fail(util::errorf("failed to create multipart upload: {}", response.error()));
  MultipartUpload upload;
  // Spelled out instead of using decodeInto, which calls fromJson; the decoder of this record has
  // its own name.
  DecodeTarget target{"the multipart upload", [&upload](const util::OrderedJson& j) {
                        return decodeMultipartUpload(j, upload);
                      }};
  if (auto s = handleResponse(*response, &target, client_->log()); !s) {
    return util::fail(util::errorf("failed to parse multipart upload response: {}", s.error()));
  }
  // Both go into later requests: one holding a control character is refused before any part.
  if (util::hasControlCharacter(upload.uploadID)) {
    return util::fail(
        util::errorf("the upload service answered an upload ID holding a control character: {}",
                     util::quote(upload.uploadID)));
  }
  if (util::hasControlCharacter(upload.key)) {
    return util::fail(
        util::errorf("the upload service answered an upload key holding a control character: {}",
                     util::quote(upload.key)));
  }
  return upload;
}

util::Result<std::string> CloudBuilds::partURL(const std::string& uploadId, int64_t partNumber,
                                               const std::string& key, const std::string& buildId) {
  // The key and build travel in the query, the upload ID and part number in the path; the key must
  // be the one startMultipart returned with this ID.
  const QueryParams query{{"key", key}, {"buildId", buildId}};
  auto response = client_->makeCloudBuildsRequest(
      "GET",
      fmt::format("/s3/multipart/{}/{}", util::pathSegment(uploadId),
                  util::pathSegment(std::to_string(partNumber))),
      nullptr, &query);
  if (!response)
    return util::fail(util::errorf("failed to get signed URL for part: {}", response.error()));
  std::map<std::string, std::string> answer;
  DecodeTarget target{"the part's URL",
                      [&answer](const util::OrderedJson& j) { return decodeTextMap(j, answer); }};
  if (auto s = handleResponse(*response, &target, client_->log()); !s) {
    return util::fail(util::errorf("failed to parse signed URL response: {}", s.error()));
  }
  auto url = answer.find("url");
  // The text map accepts an answer without "url", and an empty 2xx body leaves it empty, so the
  // URL's presence has to be checked here.
  if (url == answer.end() || url->second.empty()) {
    return util::fail(util::errorf("no URL in signed URL response for part {}", partNumber));
  }
  return url->second;
}

util::Status CloudBuilds::completeMultipart(const std::string& uploadId, const std::string& key,
                                            const std::string& buildId,
                                            const std::vector<CompletedPart>& parts) {
  // Made an array from the start: a default document is null, and an empty `parts` would then be
  // sent as null instead of []. Entries keep the order of `parts`; nothing here sorts them or
  // drops duplicates.
  util::OrderedJson list = util::OrderedJson::array();
  for (const auto& p : parts) list.push_back({{"ETag", p.eTag}, {"PartNumber", p.partNumber}});
  const util::OrderedJson body = {{"parts", list}};
  const QueryParams query{{"key", key}, {"buildId", buildId}};
  auto response = client_->makeCloudBuildsRequest(
      "POST", fmt::format("/s3/multipart/{}/complete", util::pathSegment(uploadId)), &body, &query);
  if (!response)
    return util::fail(util::errorf("failed to complete multipart upload: {}", response.error()));
  // Not left to check, whose errors are plain text: callers can find the APIError with the status
  // and the whole body in this one.
  if (!succeeded(*response)) {
    return util::fail(
        util::Error::withDetail(fmt::format("complete multipart upload failed with status {}: {}",
                                            response->status, bodyForMessage(response->body)),
                                std::make_shared<APIError>(response->status, response->body)));
  }
  return {};
}

}  // namespace orvak::platform
