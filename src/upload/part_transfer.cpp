// One part of a multipart file: its presigned URL and its PUT, tried again in place after a
// failure that may pass (see part_retry.hpp) while the file's other parts go on.

#include <random>
#include <thread>

#include <fmt/format.h>

#include "logger/logger.hpp"
#include "upload/file_body.hpp"
#include "upload/file_uploader.hpp"
#include "upload/narration.hpp"
#include "upload/part_retry.hpp"
#include "util/interruption.hpp"
#include "util/text.hpp"

namespace orvak::upload {
namespace {

double retryJitter() {
  thread_local std::minstd_rand engine{std::random_device{}()};
  return std::uniform_real_distribution<double>(0.0, 1.0)(engine);
}

}  // namespace

util::Result<DonePart> FileUploader::transferPart(const UploadFile& file,
                                                  const MultipartUpload& upload,
                                                  const PartPlan& plan, int64_t n,
                                                  const UploadTarget& target) {
  upload::Narration log(observer_);
  for (int tries = 1;; ++tries) {
    util::Error failure("");
    auto url = getSignedUrlForPart(file, upload.uploadID, n, upload.key, target.buildId);
    if (!url) {
      failure = util::errorf("failed to get signed URL for part {}: {}", n, url.error());
    } else {
      auto window = FileWindowBody::open(file.localPath, plan.offset(n), plan.length(n), file.size);
      if (!window) {
        observer_.partStep(
            {.step = PartStep::OpenFailed, .file = file, .part = n, .error = &window.error()});
        return util::fail(util::errorf("failed to open file for part {}: {}", n, window.error()));
      }
      observer_.partStep({.step = PartStep::Sending,
                          .file = file,
                          .part = n,
                          .parts = plan.partCount,
                          .bytes = plan.length(n)});
      auto etag = uploadPart(*url, *window, file.contentType, &file, n, target.deadline);
      if (etag) {
        observer_.partDone(file, n, plan.partCount);
        return DonePart{*etag, (*window)->crc()};
      }
      failure = util::errorf("failed to upload part {}: {}", n, etag.error());
    }
    // An interrupted run tries no part again, nor one whose wait would end past the deadline. The
    // request for the part's URL has had the tries of every platform call already: a URL that
    // could not be had fails the part (and its file's attempt) rather than being asked for
    // five times more.
    auto wait = partRetryWait(tries, timeouts_.partRetryBackoff, retryJitter());
    if (url && tries < kPartTries && partTryRetries(classifyPartFailure(failure)) &&
        !stopRequested() && http::Clock::now() + wait < target.deadline) {
      observer_.partRetry(file, n, plan.partCount, wait, *failure.cause());
      if (util::pauseUnlessStopped(wait, [this] { return stopRequested(); })) continue;
      return util::fail(std::move(failure));  // interrupted during the wait
    }
    if (!url) {
      observer_.partStep(
          {.step = PartStep::URLFailed, .file = file, .part = n, .error = &url.error()});
    } else {
      observer_.partStep(
          {.step = PartStep::Failed, .file = file, .part = n, .error = failure.cause()});
    }
    return util::fail(failure);
  }
}

}  // namespace orvak::upload
