// Files of up to 100 MiB: one storage request through a presigned URL.

#include <fmt/format.h>

#include "logger/file_size.hpp"
#include "logger/logger.hpp"
#include "logger/mask.hpp"
#include "platform/api_error.hpp"
#include "upload/file_body.hpp"
#include "upload/file_uploader.hpp"
#include "upload/narration.hpp"
#include "util/path.hpp"
#include "util/text.hpp"

namespace orvak::upload {

// Sends one build file to storage and turns what happened into a status. Files that isMultipart
// picks out go to the multipart path; the others first get upload params from the platform, then
// go out whole in one request made with those params. Building the request, sending it and judging
// the response are separate methods, which sendSimple joins. A failure at any step ends the upload
// there and comes back as an error to the caller, while the observer hears of each step as it is
// reached.
util::Status FileUploader::uploadFile(const UploadFile& file, const UploadTarget& target,
                                      MultipartProgress* progress) {
  if (!isMultipart(file)) return uploadFileSimple(file, target);
  return uploadFileMultipart(file, target, progress);
}

platform::StoredFile FileUploader::storedFile(const UploadFile& file, const UploadTarget& target) {
  // The initializers are positional, so their order must match the fields of StoredFile. The name
  // is the last path element alone ("level1.pak"), and the folders travel in relativePath
  // ("MyGame/Data/level1.pak").
  return {util::baseName(file.localPath), file.contentType, target.buildId, file.relativePath,
          basePathFor(file, target)};
}

void FileUploader::narrateParamsRequest(const UploadFile& file,
                                        const platform::StoredFile& stored) const {
  upload::Narration log(observer_);
  observer_.fileStep({FileStep::RequestingParams, file});
  if (log.verbose()) {
    std::string display = config_->cloudBuildsURL + "/s3/params?";
    std::string listed;
    // One pass builds two renderings: pairs a=1 and b=2 give "a=1, b=2" in listed and "?a=1&b=2"
    // in display. An empty listed marks the first pair for both, so first must be read before
    // listed grows.
    for (const auto& [key, value] : platform::uploadParamsQuery(stored)) {
      const bool first = listed.empty();
      display += (first ? "" : "&") + key + "=" + value;
      listed += (first ? "" : ", ") + key + "=" + value;
    }
    log.debug("Query parameters: {}", util::terminalSafe(listed));
    log.debugURL("Full URL: {}", logger::MaskedURL{display});
  }
  // Reported whether or not the log is verbose, so every RequestingParams step is closed by a
  // DetailsDone.
  observer_.fileStep({FileStep::DetailsDone, file});
}

util::Result<platform::UploadParams> FileUploader::getUploadParams(const UploadFile& file,
                                                                   const UploadTarget& target) {
  const platform::StoredFile stored = storedFile(file, target);
  // The narration gets the same StoredFile as the request below, so the logged query describes
  // what is asked for.
  narrateParamsRequest(file, stored);
  auto params = cloudBuilds_.uploadParams(stored);
  // Passed on without a prefix; uploadFileSimple adds its own.
  if (!params) return util::fail(params.error());
  paramsReceived(file, *params);
  return params;
}

void FileUploader::paramsReceived(const UploadFile& file,
                                  const platform::UploadParams& params) const {
  upload::Narration log(observer_);
  observer_.fileStep({FileStep::ParamsReceived, file});
  log.debugURL("Upload URL: {}", logger::MaskedURL{params.url});
}

util::Result<http::HttpRequest> FileUploader::simpleStorageRequest(
    const UploadFile& file, const platform::UploadParams& params, const UploadTarget& target) {
  upload::Narration log(observer_);
  // The file streams from disk; the body is exactly the scanned size and must still have the
  // scanned checksum when its last byte is read.
  auto body = FileWindowBody::open(file.localPath, 0, file.size, file.size,
                                   decodeCRC64NVME(file.crc64nvme));
  if (!body) return util::fail(util::errorf("failed to read file: {}", body.error()));
  auto request = client_->createUploadRequest(params, *body, file.contentType);
  if (!request)
    return util::fail(util::errorf("failed to create upload request: {}", request.error()));

  // Reached only once the body is open and the request exists, so a file that can't be opened is
  // never reported as being sent.
  observer_.fileStep({FileStep::Sending, file});
  log.debugURL("Upload URL: {}", logger::MaskedURL{params.url});
  boundStorageRequest(*request, &file, target.deadline);
  return request;
}

util::Status FileUploader::simpleStorageOutcome(const UploadFile& file,
                                                const util::Result<http::HttpResponse>& response) {
  if (!response) {
    // Null when the error holds no transport failure, hence the check before kind is read. Only a
    // passed deadline gets the timeout message; other failures take the general one below.
    const auto* failure = response.error().find<http::TransportFailure>();
    if (failure != nullptr && failure->kind == http::TransportFailure::Kind::DeadlinePassed) {
      return util::fail(util::Error::wrap(fmt::format("upload timeout for {} after 30 minutes",
                                                      util::terminalSafe(file.relativePath)),
                                          response.error()));
    }
    return util::fail(util::errorf("failed to execute upload: {}", response.error()));
  }
  // A response that arrived can still be a refusal: 200 to 299 pass, while 199 or a redirect such
  // as 302 fails with the response body in the message.
  if (response->status < 200 || response->status > 299) {
    return util::fail(util::errorf("upload failed with status {}: {}", response->status,
                                   platform::bodyForMessage(response->body)));
  }
  return {};
}

util::Status FileUploader::uploadFileSimple(const UploadFile& file, const UploadTarget& target) {
  observer_.fileStep({FileStep::Uploading, file});
  auto params = getUploadParams(file, target);
  if (!params) return util::fail(util::errorf("failed to get upload params: {}", params.error()));
  return sendSimple(file, *params, target);
}

util::Status FileUploader::sendSimple(const UploadFile& file, const platform::UploadParams& params,
                                      const UploadTarget& target) {
  auto request = simpleStorageRequest(file, params, target);
  // Already worded by simpleStorageRequest, so no further prefix is added.
  if (!request) return util::fail(request.error());
  return simpleStorageOutcome(file, client_->sendToStorage(*request));
}

}  // namespace orvak::upload
