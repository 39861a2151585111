// Files above 100 MiB: an S3-style multipart upload brokered by the cloud-builds service, at
// most five parts of a file in transfer at a time, each streamed from its own byte window.

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "api/api_error.hpp"
#include "api/crc64nvme.hpp"
#include "api/crc64nvme_combine.hpp"
#include "api/file_body.hpp"
#include "api/file_uploader.hpp"
#include "logger/file_size.hpp"
#include "logger/logger.hpp"
#include "upload/narration.hpp"
#include "logger/mask.hpp"
#include "util/input_file.hpp"
#include "util/path.hpp"
#include "util/text.hpp"
#include "util/url.hpp"

namespace orvak::api {

util::Status decodeMultipartUpload(const util::OrderedJson& j, MultipartUpload& m) {
  util::FieldDecoder d("MultipartUpload");
  d.text("uploadId", &m.UploadID).text("key", &m.Key);
  return d.decode(j);
}

// A JSON null succeeds and leaves out as it was. Within an object each value must be a string,
// null included in what is refused, and the first one that is not ends the decoding with the
// entries before it already stored in out.
util::Status decodeTextMap(const util::OrderedJson& j, std::map<std::string, std::string>& out) {
  if (j.is_null()) return {};
  if (!j.is_object()) {
    return util::fail(util::errorf("json: cannot unmarshal {} into value of type map[string]string", util::jsonKind(j)));
  }
  for (const auto& [k, v] : j.items()) {
    if (!v.is_string()) {
      return util::fail(util::errorf("json: cannot unmarshal {} into value of type string", util::jsonKind(v)));
    }
    out[k] = v.get<std::string>();
  }
  return {};
}

namespace {

// One MB is 1048576 bytes here, so 157286400 bytes show as 150.00 MB in the messages.
double megabytes(int64_t bytes) { return static_cast<double>(bytes) / 1048576.0; }

// Strips every leading and trailing double quote but leaves inner ones: "abc" in quotes becomes
// abc, while W/"abc" becomes W/"abc without the closing quote. Text of nothing but quotes, or no
// text, gives an empty string.
std::string trimQuotes(std::string s) {
  size_t b = s.find_first_not_of('"');
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of('"');
  return s.substr(b, e - b + 1);
}

}  // namespace

// Runs in a fixed order: create the upload, transfer the parts in parallel, compare their combined
// checksum with the scan's, then ask for completion. Each stage returns early when it fails, so
// the completion request goes out only after every part has been stored and no mismatch was found.
// The upload ID and key from the first stage go into all the later requests.
util::Status FileUploader::uploadFileMultipart(const UploadFile& file, const std::string& buildId) {
  upload::Narration log(observer_);
  observer_.remark(upload::Sign::Send, fmt::format("Uploading {} ({:.2f} MB) using multipart...",
                                util::terminalSafe(file.RelativePath), megabytes(file.Size)));
  auto upload = createMultipartUpload(file, buildId);
  if (!upload) return util::fail(util::errorf("failed to create multipart upload: {}", upload.error()));

  // The plan rests on the size taken at the scan, not on the file's size now, so the parts cover
  // exactly the bytes that the scan's checksum describes.
  PartPlan plan = planParts(file.Size, limits_.minPartSize);
  log.Debug("Multipart upload: {} parts of {} each (AWS S3 compliant)", plan.partCount,
             logger::FormatFileSize(plan.partSize));
  log.Debug("Last part size: {} (can be smaller than 5MB)", logger::FormatFileSize(plan.lastPartSize));
  observer_.remark(upload::Sign::Send, fmt::format("Starting multipart upload for {}...",
                                util::terminalSafe(file.RelativePath)));

  // Nothing is read through this handle. It makes a file that cannot be opened fail here, before
  // any worker asks for a signed URL; each part later opens a window of its own from the path.
  auto handle = util::InputFile::open(file.LocalPath);
  if (!handle) return util::fail(util::errorf("failed to open file: {}", handle.error()));

  std::mutex partsMu;
  std::vector<CompletedPart> completed;  // guarded by partsMu
  // Sized before the workers start and not resized afterwards, so workers can write different
  // elements without a lock. The completed list grows as parts finish and therefore needs its
  // mutex.
  std::vector<uint64_t> partCRCs(static_cast<size_t>(plan.partCount));  // each written by its part's worker
  std::mutex errorsMu;
  std::vector<std::string> errors;  // guarded by errorsMu, in the order the failures happened
  auto addError = [&](const util::Error& e) {
    std::lock_guard lock(errorsMu);
    errors.push_back(e.message());
  };

  // Five workers take the parts in ascending order; each holds its slot from the part's URL
  // request to the end of its transfer.
  std::atomic<int64_t> nextPart{1};
  // nextPart++ hands each number to exactly one worker, and a worker ends when its number passes
  // partCount. With 7 parts and 5 workers, parts 1 to 5 start first, and whichever workers finish
  // first take 6 and 7. A failed part is recorded and skipped with continue, so the remaining
  // parts are still tried and the final error can list several failures. The lambda captures
  // locals by reference, so the threads must end before this method returns.
  auto worker = [&] {
    for (int64_t n = nextPart++; n <= plan.partCount; n = nextPart++) {
      auto url = getSignedUrlForPart(upload->UploadID, n, upload->Key, buildId);
      if (!url) {
        addError(util::errorf("failed to get signed URL for part {}: {}", n, url.error()));
        log.Error("Failed to get signed URL for part {}: {}", n, url.error().message());
        continue;
      }
      // A window per part means that workers share no read position in the file.
      auto window = FileWindowBody::open(file.LocalPath, plan.offset(n), plan.length(n), file.Size);
      if (!window) {
        addError(util::errorf("failed to open file for part {}: {}", n, window.error()));
        observer_.remark(upload::Sign::Failure, fmt::format("Failed to open file for part {}: {}", n, window.error().message()));
        continue;
      }
      observer_.note(logger::Level::Progress, fmt::format("Uploading part {}/{} for {} ({:.2f} MB)...", n,
                                    plan.partCount, util::terminalSafe(file.RelativePath),
                                    megabytes(plan.length(n))));
      // The window is passed as a copy of the shared pointer, so it is still at hand after the
      // transfer for its checksum.
      auto etag = uploadPart(*url, *window, file.ContentType, &file);
      if (!etag) {
        addError(util::errorf("failed to upload part {}: {}", n, etag.error()));
        observer_.remark(upload::Sign::Failure, fmt::format("Failed to upload part {}: {}", n, etag.error().message()));
        continue;
      }
      // Read only after the part has been sent, when the window's bytes have gone through. Part
      // numbers start at 1 and vector slots at 0, so part 3 goes into slot 2.
      partCRCs[static_cast<size_t>(n - 1)] = (*window)->crc();
      {
        std::lock_guard lock(partsMu);
        completed.push_back({*etag, n});
      }
      // Runs on the worker's thread with no lock held here, so calls for different parts can
      // overlap and part 2 may be reported before part 1.
      observer_.partDone(file, n, plan.partCount);
    }
  };
  {
    // The jthread destructors join at the end of this block. It must stay a scope of its own: the
    // code below reads errors, completed and partCRCs without locks, which is sound only once all
    // workers have ended. No more threads start than there are parts, so 3 parts with a limit of 5
    // get 3 threads.
    std::vector<std::jthread> workers;
    for (int64_t i = 0; i < std::min<int64_t>(limits_.partsInFlight, plan.partCount); ++i) workers.emplace_back(worker);
  }

  // A single failed part is enough to stop here; the parts that did arrive are not submitted for
  // completion.
  if (!errors.empty()) {
    return util::fail(util::errorf("multipart upload completed with {} errors: {}", errors.size(),
                                   util::bracketList(errors)));
  }
  // Parts are appended as they finish, perhaps 2, 1, 3, but S3 wants the completion list in
  // ascending part number.
  std::sort(completed.begin(), completed.end(),
            [](const CompletedPart& a, const CompletedPart& b) { return a.PartNumber < b.PartNumber; });

  // The parts together must be the file that was scanned; otherwise the upload is not completed.
  if (auto expected = decodeCRC64NVME(file.CRC64NVME)) {
    // Combines the part checksums in file order without reading the file again: whole starts as
    // the checksum of part 1, then covers parts 1 and 2, then 1 to 3, and so on. Each step needs
    // the length of the part being appended, which for the last part may be shorter than the rest.
    // This runs only if the scan's checksum could be decoded; otherwise the upload goes on to
    // completion without the comparison.
    uint64_t whole = partCRCs[0];
    for (int64_t n = 2; n <= plan.partCount; ++n) {
      whole = crc64nvmeCombine(whole, partCRCs[static_cast<size_t>(n - 1)], plan.length(n));
    }
    if (whole != *expected) {
      return util::fail(
          util::errorf("read {}: the file changed since it was scanned (checksum {} instead of {})",
                       util::terminalSafe(file.LocalPath), crc64nvmeBase64(whole), file.CRC64NVME));
    }
  }

  if (auto s = completeMultipartUpload(upload->UploadID, upload->Key, buildId, completed); !s) {
    return util::fail(util::errorf("failed to complete multipart upload: {}", s.error()));
  }
  observer_.note(logger::Level::Success,
      fmt::format("Completed multipart upload for {}", util::terminalSafe(file.RelativePath)));
  return {};
}

// Announces the file to the service and returns the upload ID and key it assigns. The build ID is
// validated before any request is made, and the answer is checked before it is returned, so
// callers can put both values into later requests.
util::Result<MultipartUpload> FileUploader::createMultipartUpload(const UploadFile& file, const std::string& buildId) {
  upload::Narration log(observer_);
  if (auto s = validateBuildId(buildId); !s) {
    return util::fail(util::errorf("invalid build ID for multipart upload: {}", s.error()));
  }
  std::string basePath = basePathFor(file);
  std::string name = util::baseName(file.LocalPath);
  util::OrderedJson body = {{"filename", name},
                            {"metadata",
                             {{"basePath", basePath},
                              {"buildId", buildId},
                              {"name", name},
                              {"relativePath", file.RelativePath},
                              {"type", file.ContentType}}},
                            {"type", file.ContentType}};
  log.Debug("Creating multipart upload for {} ({})", util::terminalSafe(file.RelativePath),
             logger::FormatFileSize(file.Size));
  // The body is dumped only in verbose mode, because the argument would be built even if the debug
  // line were then dropped.
  if (log.verbose()) {
    log.Debug("Request body: {}", util::terminalSafe(body.dump()));
  }
  auto response = client_->makeCloudBuildsRequest("POST", "/s3/multipart", &body);
  if (!response) return util::fail(util::errorf("failed to create multipart upload: {}", response.error()));
  // The decode target refers to this local and fills it while handleResponse runs, so upload must
  // be declared before the target and outlive that call.
  MultipartUpload upload;
  DecodeTarget target{"*api.MultipartUpload",
                      [&upload](const util::OrderedJson& j) { return decodeMultipartUpload(j, upload); }};
  if (auto s = handleResponse(*response, &target); !s) {
    return util::fail(util::errorf("failed to parse multipart upload response: {}", s.error()));
  }
  // Both go into later requests: one holding a control character is refused before any part.
  if (util::hasControlCharacter(upload.UploadID)) {
    return util::fail(util::errorf("the upload service answered an upload ID holding a control character: {}",
                                   util::quote(upload.UploadID)));
  }
  if (util::hasControlCharacter(upload.Key)) {
    return util::fail(util::errorf("the upload service answered an upload key holding a control character: {}",
                                   util::quote(upload.Key)));
  }
  observer_.note(logger::Level::Success, fmt::format("Created multipart upload for {}: ID={}, Key={}",
                                util::terminalSafe(file.RelativePath), util::terminalSafe(upload.UploadID),
                                util::terminalSafe(upload.Key)));
  return upload;
}

// Called by a worker just before it sends the part, so a URL is requested when it is about to be
// used rather than for all parts up front. Each part needs its own URL, since the part number is
// in the request path.
util::Result<std::string> FileUploader::getSignedUrlForPart(const std::string& uploadId, int64_t partNumber,
                                                            const std::string& key, const std::string& buildId) {
  upload::Narration log(observer_);
  if (auto s = validateBuildId(buildId); !s) {
    return util::fail(util::errorf("invalid build ID for signed URL: {}", s.error()));
  }
  log.Debug("Getting signed URL for part {} (upload ID: {})", partNumber,
             util::terminalSafe(uploadId));
  QueryParams query{{"key", key}, {"buildId", buildId}};
  auto response = client_->makeCloudBuildsRequest(
      "GET",
      fmt::format("/s3/multipart/{}/{}", util::pathSegment(uploadId), util::pathSegment(std::to_string(partNumber))),
      nullptr, &query);
  if (!response) return util::fail(util::errorf("failed to get signed URL for part: {}", response.error()));
  std::map<std::string, std::string> answer;
  DecodeTarget target{"*map[string]string", [&answer](const util::OrderedJson& j) { return decodeTextMap(j, answer); }};
  if (auto s = handleResponse(*response, &target); !s) {
    return util::fail(util::errorf("failed to parse signed URL response: {}", s.error()));
  }
  // A missing url entry and an empty one fail alike, so uploadPart is not handed an empty address.
  auto url = answer.find("url");
  if (url == answer.end() || url->second.empty()) {
    return util::fail(util::errorf("no URL in signed URL response for part {}", partNumber));
  }
  log.Success("Got signed URL for part {}", partNumber);
  // A signed URL carries its own authorization, so the log gets only the masked form.
  log.DebugURL("Signed URL: {}", logger::MaskURL(url->second));
  return url->second;
}

// Sends one window with a PUT and returns the ETag that the completion request must quote for this
// part. The window is moved into the request, so it is not available here after that; the worker
// keeps its own shared pointer.
util::Result<std::string> FileUploader::uploadPart(const std::string& url, std::shared_ptr<BodySource> window,
                                                   const std::string& contentType, const UploadFile* file) {
  upload::Narration log(observer_);
  auto request = client_->createUploadRequest(UploadParams{"PUT", url, {}}, std::move(window), contentType);
  if (!request) return util::fail(util::errorf("failed to create part upload request: {}", request.error()));
  log.Progress("Executing part upload");
  log.DebugURL("Upload URL: {}", logger::MaskURL(url));
  auto response = sendToStorage(std::move(*request), file);
  if (!response) {
    // The cause is looked up inside the error and is null when the failure was of another kind. A
    // passed deadline gets its own message; every other failure keeps the text of its cause.
    const auto* failure = response.error().find<TransportFailure>();
    if (failure != nullptr && failure->kind == TransportFailure::Kind::DeadlinePassed) {
      return util::fail(util::Error("part upload timeout after 30 minutes"));
    }
    return util::fail(util::errorf("failed to execute part upload: {}", response.error()));
  }
  // Only 200 to 299 counts as stored, so a redirect such as 307 that reaches this point is a
  // failure too.
  if (response->status < 200 || response->status > 299) {
    return util::fail(util::errorf("part upload failed with status {}: {}", response->status,
                                   bodyForMessage(response->body)));
  }
  // S3 sends the ETag in double quotes. They are removed here, so the completion request carries
  // the bare value.
  std::string etag = trimQuotes(response->header("ETag"));
  if (response->header("ETag").empty()) return util::fail(util::Error("no ETag in response headers"));
  observer_.note(logger::Level::Success, fmt::format("Part upload successful, ETag: {}", util::terminalSafe(etag)));
  return etag;
}

// Sends the parts in the order given and does not sort them, so the caller must pass them in
// ascending part number. Any 2xx status counts as success; the response body is used only to
// explain a failure.
util::Status FileUploader::completeMultipartUpload(const std::string& uploadId, const std::string& key,
                                                   const std::string& buildId,
                                                   const std::vector<CompletedPart>& parts) {
  upload::Narration log(observer_);
  if (auto s = validateBuildId(buildId); !s) {
    return util::fail(util::errorf("invalid build ID for completing multipart upload: {}", s.error()));
  }
  log.Debug("Completing multipart upload (ID: {}, Key: {}, Parts: {})",
             util::terminalSafe(uploadId), util::terminalSafe(key), parts.size());
  util::OrderedJson list = util::OrderedJson::array();
  for (const auto& p : parts) list.push_back({{"ETag", p.ETag}, {"PartNumber", p.PartNumber}});
  // Two parts give {"parts":[{"ETag":"a","PartNumber":1},{"ETag":"b","PartNumber":2}]}.
  util::OrderedJson body = {{"parts", list}};
  QueryParams query{{"key", key}, {"buildId", buildId}};
  auto response =
      client_->makeCloudBuildsRequest("POST", fmt::format("/s3/multipart/{}/complete", util::pathSegment(uploadId)),
                                      &body, &query);
  if (!response) return util::fail(util::errorf("failed to complete multipart upload: {}", response.error()));
  if (response->status < 200 || response->status > 299) {
    return util::fail(util::errorf("complete multipart upload failed with status {}: {}",
                                   response->status, bodyForMessage(response->body)));
  }
  observer_.note(logger::Level::Success, fmt::format("Completed multipart upload (ID: {}, Key: {})",
                                util::terminalSafe(uploadId), util::terminalSafe(key)));
  return {};
}

}  // namespace orvak::api
