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

util::Status FileUploader::uploadFile(const UploadFile& file, const UploadTarget& target,
                                      MultipartProgress* progress) {
  if (!isMultipart(file)) return uploadFileSimple(file, target);
  return uploadFileMultipart(file, target, progress);
}

util::Result<platform::UploadParams> FileUploader::getUploadParams(const UploadFile& file,
                                                                   const UploadTarget& target) {
  upload::Narration log(observer_);
  const platform::StoredFile stored{util::baseName(file.LocalPath), file.ContentType,
                                    target.buildId, file.RelativePath, basePathFor(file, target)};
  const platform::QueryParams query = platform::uploadParamsQuery(stored);
  std::vector<std::pair<std::string, std::string>> entries(query.begin(), query.end());
  log.Progress("Getting upload params for {} ({})", util::terminalSafe(file.RelativePath),
               logger::FormatFileSize(file.Size));
  if (log.verbose()) {
    std::string display = config_->CloudBuildsURL + "/s3/params?";
    for (size_t i = 0; i < entries.size(); ++i)
      display += (i ? "&" : "") + entries[i].first + "=" + entries[i].second;
    std::string listed;
    for (const auto& [key, value] : entries)
      listed += (listed.empty() ? "" : ", ") + key + "=" + value;
    log.Debug("Query parameters: {}", util::terminalSafe(listed));
    log.DebugURL("Full URL: {}", logger::MaskURL(display));
  }
  log.Info("");

  auto params = cloudBuilds_.uploadParams(stored);
  if (!params) return util::fail(params.error());
  log.Success("Got upload params for {}", util::terminalSafe(file.RelativePath));
  log.DebugURL("Upload URL: {}", logger::MaskURL(params->URL));
  return params;
}

util::Status FileUploader::uploadFileSimple(const UploadFile& file, const UploadTarget& target) {
  upload::Narration log(observer_);
  log.Progress("Uploading {} ({})", util::terminalSafe(file.RelativePath),
               logger::FormatFileSize(file.Size));
  auto params = getUploadParams(file, target);
  if (!params) return util::fail(util::errorf("failed to get upload params: {}", params.error()));

  // The file streams from disk; the body is exactly the scanned size and must still have the
  // scanned checksum when its last byte is read.
  auto body = FileWindowBody::open(file.LocalPath, 0, file.Size, file.Size,
                                   decodeCRC64NVME(file.CRC64NVME));
  if (!body) return util::fail(util::errorf("failed to read file: {}", body.error()));
  auto request = client_->createUploadRequest(*params, *body, file.ContentType);
  if (!request)
    return util::fail(util::errorf("failed to create upload request: {}", request.error()));

  log.Progress("Starting file transfer for {}", util::terminalSafe(file.RelativePath));
  log.DebugURL("Upload URL: {}", logger::MaskURL(params->URL));
  boundStorageRequest(*request, &file, target.deadline);
  auto response = client_->httpClient().RoundTrip(*request);
  if (!response) {
    const auto* failure = response.error().find<http::TransportFailure>();
    if (failure != nullptr && failure->kind == http::TransportFailure::Kind::DeadlinePassed) {
      return util::fail(util::Error::wrap(fmt::format("upload timeout for {} after 30 minutes",
                                                      util::terminalSafe(file.RelativePath)),
                                          response.error()));
    }
    return util::fail(util::errorf("failed to execute upload: {}", response.error()));
  }
  if (response->status < 200 || response->status > 299) {
    return util::fail(util::errorf("upload failed with status {}: {}", response->status,
                                   platform::bodyForMessage(response->body)));
  }
  return {};
}

}  // namespace orvak::upload
