// Files above 100 MiB: an S3-style multipart upload brokered by the cloud-builds service, at
// most five parts of a file in transfer at a time, each streamed from its own byte window.

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "checksum/crc64nvme.hpp"
#include "checksum/crc64nvme_combine.hpp"
#include "logger/file_size.hpp"
#include "logger/logger.hpp"
#include "logger/mask.hpp"
#include "platform/api_error.hpp"
#include "upload/file_body.hpp"
#include "upload/file_uploader.hpp"
#include "upload/narration.hpp"
#include "upload/upload_journal.hpp"
#include "util/deadline.hpp"
#include "util/input_file.hpp"
#include "util/path.hpp"
#include "util/text.hpp"
#include "util/url.hpp"

namespace orvak::upload {

namespace {

// The service answers 404 to a part URL request or a completion of an upload it no longer knows.
bool refusesUpload(const util::Error& error) {
  // A failure with no service answer in its chain, such as a lost connection, says nothing about
  // the upload ID and so is no refusal.
  const auto* answer = error.find<platform::APIError>();
  return answer != nullptr && answer->statusCode == 404;
}

// Reports the loss before the reset, because the event's uploadID is a view into done.
void startOver(upload::UploadObserver& observer, const UploadFile& file, MultipartProgress& done) {
  observer.fileStep(
      {.step = FileStep::MultipartForgotten, .file = file, .uploadID = done.uploadID});
  done.reset();
}

// The ETag a part's answer gives, as the completion takes it back: a strong tag without its
// surrounding double quotes, a weak one (W/"...") whole, since cutting its quotes would leave
// W/"abc. Empty when the header is missing or holds nothing but quotes.
std::string partETag(std::string_view header) {
  if (header.starts_with("W/")) return std::string(header);
  size_t b = header.find_first_not_of('"');
  if (b == std::string_view::npos) return "";
  // Cannot be npos here, since b already found a character that is no quote. For "abc" in quotes b
  // is 1 and e is 3, so the three characters from 1 are kept.
  size_t e = header.find_last_not_of('"');
  return std::string(header.substr(b, e - b + 1));
}

}  // namespace

// Succeeds only once the service has completed the upload. Parts already stored stay in the
// caller's progress when an attempt fails, so the next attempt sends just the rest. The loop goes
// round again only when a resumed upload is refused; a refusal of a newly created one is an
// ordinary failure, which keeps the loop from restarting forever.
util::Status FileUploader::uploadFileMultipart(const UploadFile& file, const UploadTarget& target,
                                               MultipartProgress* progress) {
  upload::Narration log(observer_);
  observer_.fileStep({FileStep::MultipartUploading, file});
  PartPlan plan = planParts(file.size, limits_.minPartSize);
  // Stands in when the caller keeps no progress: it ends with this call, so nothing can be resumed
  // from it.
  MultipartProgress own;
  MultipartProgress& done = progress != nullptr ? *progress : own;
  for (;;) {
    // An upload of an earlier attempt of this file goes on where it stopped; until the service
    // refuses its upload ID, after which a new upload starts.
    const bool resumed = done.started() && done.totalParts == plan.partCount;
    // A different part count means that part numbers stand for other byte windows, so parts stored
    // under the old plan can't be mixed with this one.
    if (!resumed) {
      done.reset();
      auto upload = createMultipartUpload(file, target);
      if (!upload)
        return util::fail(util::errorf("failed to create multipart upload: {}", upload.error()));
      // Recorded before any part is sent, so that a failure further down leaves an upload that a
      // later attempt can continue.
      done.uploadID = upload->uploadID;
      done.key = upload->key;
      done.totalParts = plan.partCount;
      if (done.journal != nullptr)
        done.journal->multipartStarted(file, done.uploadID, done.key, done.totalParts);
    }
    const MultipartUpload upload{done.uploadID, done.key};

    log.debug("Multipart upload: {} parts of {} each (AWS S3 compliant)", plan.partCount,
              logger::formatFileSize(plan.partSize));
    log.debug("Last part size: {} (can be smaller than 5MB)",
              logger::formatFileSize(plan.lastPartSize));
    observer_.fileStep(
        {.step = FileStep::MultipartStarting, .file = file, .uploadID = upload.uploadID});

    // Fails before any part URL is asked for when the file can't be opened. The parts don't read
    // through this handle: transferPart opens a window of its own for each try.
    auto handle = util::InputFile::open(file.localPath);
    if (!handle) return util::fail(util::errorf("failed to open file: {}", handle.error()));

    // Part numbers start at 1. With five parts of which 1, 2 and 4 are stored, this holds 3 and 5,
    // and the resume is reported at part 3. When it is empty no worker starts, and control goes
    // straight to the checksum and the completion.
    std::vector<int64_t> missing;
    for (int64_t n = 1; n <= plan.partCount; ++n) {
      if (!done.parts.contains(n)) missing.push_back(n);
    }
    if (resumed) {
      observer_.fileResumed(file, missing.empty() ? plan.partCount : missing.front(),
                            plan.partCount, upload.uploadID);
    }

    std::mutex partsMu;  // guards done.Parts while the workers run
    std::mutex errorsMu;
    std::vector<std::string> errors;  // guarded by errorsMu, in the order the failures happened
    std::atomic<bool> refused{false};

    // Five workers take the missing parts in ascending order; each holds its slot from the
    // part's URL request to the end of its last try.
    std::atomic<size_t> next{0};
    // Each next++ hands an index to exactly one worker, so no part is sent twice. The counter may
    // run past the end of missing; a worker that draws such an index leaves.
    auto worker = [&] {
      for (size_t i = next++; i < missing.size() && !refused; i = next++) {
        // No new part once the run is interrupted or the deadline passed.
        if (stopRequested() || http::Clock::now() >= target.deadline) return;
        int64_t n = missing[i];
        auto part = transferPart(file, upload, plan, n, target);
        if (!part) {
          // The refusal is kept out of errors because it leads to a restart, not a failure.
          // Setting the flag stops every worker from taking another part, while parts already in
          // transfer run to their end.
          if (resumed && refusesUpload(part.error())) {
            refused = true;
            continue;
          }
          // One failed part doesn't stop the others: what they still store is kept in done and
          // needn't be sent again.
          std::lock_guard lock(errorsMu);
          errors.push_back(part.error().message());
          continue;
        }
        // Called outside partsMu, so several workers may be in the journal at once. It has to come
        // before the move below, which empties the part.
        if (done.journal != nullptr) done.journal->partStored(file, upload.uploadID, n, *part);
        std::lock_guard lock(partsMu);
        done.parts[n] = std::move(*part);
      }
    };
    {
      // Leaving this block joins the workers, which is why done.parts and errors are read without
      // their locks from here on.
      std::vector<std::jthread> workers;
      auto count = std::min<int64_t>(limits_.partsInFlight, static_cast<int64_t>(missing.size()));
      for (int64_t i = 0; i < count; ++i) workers.emplace_back(worker);
    }

    // Interruption is tested first, since it can also leave failed parts behind, and the caller
    // should see ErrInterrupted. If all parts were stored anyway, the upload still goes on to its
    // completion.
    if (stopRequested() && done.parts.size() < static_cast<size_t>(plan.partCount)) {
      return util::fail(util::errorf("multipart upload stopped with {} of {} parts sent: {}",
                                     done.parts.size(), plan.partCount, util::ErrInterrupted));
    }
    // Comes before the errors: failures of other parts belong to the upload being given up and
    // must not prevent the restart.
    if (refused) {
      startOver(observer_, file, done);
      continue;
    }
    if (!errors.empty()) {
      return util::fail(util::errorf("multipart upload completed with {} errors: {}", errors.size(),
                                     util::bracketList(errors)));
    }
    // No part failed and nothing interrupted the run, yet parts are missing, so the workers left
    // because of the deadline.
    if (done.parts.size() < static_cast<size_t>(plan.partCount)) {
      return util::fail(util::errorf("multipart upload stopped with {} of {} parts sent: {}",
                                     done.parts.size(), plan.partCount, util::ErrDeadlineExceeded));
    }

    // The parts together must be the file that was scanned; otherwise the upload is not completed
    // (and a later attempt starts a new one).
    if (auto expected = decodeCRC64NVME(file.crc64nvme)) {
      // The counts checked above ensure that every part is present for at(). Combining the parts'
      // checksums in file order gives that of the whole file without reading it again; each step
      // needs the length of the part being appended.
      uint64_t whole = done.parts.at(1).crc;
      for (int64_t n = 2; n <= plan.partCount; ++n) {
        whole = checksum::crc64nvmeCombine(whole, done.parts.at(n).crc, plan.length(n));
      }
      if (whole != *expected) {
        // The stored parts hold other content than the scan saw; if kept, they would make each
        // later attempt fail here again.
        done.reset();
        return util::fail(util::errorf(
            "read {}: the file changed since it was scanned (checksum {} instead of {})",
            util::terminalSafe(file.localPath), checksum::crc64nvmeBase64(whole), file.crc64nvme));
      }
    }

    std::vector<CompletedPart> completed;
    completed.reserve(done.parts.size());
    for (const auto& [n, part] : done.parts) completed.push_back({part.eTag, n});
    observer_.fileCompleting(file);
    if (auto s =
            completeMultipartUpload(file, upload.uploadID, upload.key, target.buildId, completed);
        !s) {
      if (resumed && refusesUpload(s.error())) {
        startOver(observer_, file, done);
        continue;
      }
      // done keeps its parts here, so a later attempt with the same progress finds none missing
      // and only asks for the completion again.
      return util::fail(util::errorf("failed to complete multipart upload: {}", s.error()));
    }
    observer_.fileStep({FileStep::MultipartCompleted, file});
    return {};
  }
}

util::Result<MultipartUpload> FileUploader::createMultipartUpload(const UploadFile& file,
                                                                  const UploadTarget& target) {
  upload::Narration log(observer_);
  const platform::StoredFile stored{util::baseName(file.localPath), file.contentType,
                                    target.buildId, file.relativePath, basePathFor(file, target)};
  log.debug("Creating multipart upload for {} ({})", util::terminalSafe(file.relativePath),
            logger::formatFileSize(file.size));
  // Checked first so that the JSON body is not built and serialized when debug lines are unwanted.
  if (log.verbose()) {
    log.debug("Request body: {}", util::terminalSafe(platform::multipartStartBody(stored).dump()));
  }
  auto upload = cloudBuilds_.startMultipart(stored);
  if (!upload) return util::fail(upload.error());
  observer_.fileStep({.step = FileStep::MultipartCreated,
                      .file = file,
                      .uploadID = upload->uploadID,
                      .key = upload->key});
  return upload;
}

util::Result<std::string> FileUploader::getSignedUrlForPart(const UploadFile& file,
                                                            const std::string& uploadId,
                                                            int64_t partNumber,
                                                            const std::string& key,
                                                            const std::string& buildId) {
  upload::Narration log(observer_);
  log.debug("Getting signed URL for part {} (upload ID: {})", partNumber,
            util::terminalSafe(uploadId));
  auto url = cloudBuilds_.partURL(uploadId, partNumber, key, buildId);
  if (!url) return util::fail(url.error());
  observer_.partStep({.step = PartStep::URLReceived, .file = file, .part = partNumber});
  // A presigned URL carries its own authorization, so it is logged only in masked form.
  log.debugURL("Signed URL: {}", logger::MaskedURL{*url});
  return url;
}

// Makes a single try and returns the part's ETag; repeating it is left to transferPart. A null
// file means that no step is reported.
util::Result<std::string> FileUploader::uploadPart(const std::string& url,
                                                   std::shared_ptr<http::BodySource> window,
                                                   const std::string& contentType,
                                                   const UploadFile* file, int64_t part,
                                                   http::Clock::time_point deadline) {
  upload::Narration log(observer_);
  // Gives away only this function's share of the window: transferPart holds another, from which it
  // reads the checksum after the transfer.
  auto request = client_->createUploadRequest(platform::UploadParams{"PUT", url, {}},
                                              std::move(window), contentType);
  if (!request)
    return util::fail(util::errorf("failed to create part upload request: {}", request.error()));
  if (file != nullptr)
    observer_.partStep({.step = PartStep::Executing, .file = *file, .part = part});
  log.debugURL("Upload URL: {}", logger::MaskedURL{url});
  boundStorageRequest(*request, file, deadline);
  auto response = client_->sendToStorage(*request);
  if (!response) {
    // Only the wording differs between the two branches. Both keep the transport failure in the
    // chain, where classifyPartFailure finds it and lets the part be tried again.
    const auto* failure = response.error().find<http::TransportFailure>();
    if (failure != nullptr && failure->kind == http::TransportFailure::Kind::DeadlinePassed) {
      return util::fail(
          util::Error::wrap("part upload timeout after 30 minutes", response.error()));
    }
    return util::fail(util::errorf("failed to execute part upload: {}", response.error()));
  }
  // The attached APIError carries the status to the retry decision: a 503 is tried again, a 403
  // fails the part at once.
  if (response->status < 200 || response->status > 299) {
    return util::fail(util::Error::withDetail(
        fmt::format("part upload failed with status {}: {}", response->status,
                    platform::bodyForMessage(response->body)),
        std::make_shared<platform::APIError>(response->status, response->body)));
  }
  std::string etag = partETag(response->header("ETag"));
  // The completion names each part by its tag, so a part without one is unusable. This error holds
  // neither a transport failure nor a status, so it isn't retried.
  if (etag.empty()) return util::fail(util::Error("no ETag in response headers"));
  if (file != nullptr)
    observer_.partStep({.step = PartStep::Stored, .file = *file, .part = part, .eTag = etag});
  return etag;
}

util::Status FileUploader::completeMultipartUpload(const UploadFile& file,
                                                   const std::string& uploadId,
                                                   const std::string& key,
                                                   const std::string& buildId,
                                                   const std::vector<CompletedPart>& parts) {
  upload::Narration log(observer_);
  log.debug("Completing multipart upload (ID: {}, Key: {}, Parts: {})",
            util::terminalSafe(uploadId), util::terminalSafe(key), parts.size());
  // The error is passed on with its chain, in which the caller looks for the 404 of a forgotten
  // upload.
  if (auto s = cloudBuilds_.completeMultipart(uploadId, key, buildId, parts); !s) {
    return util::fail(s.error());
  }
  observer_.fileStep(
      {.step = FileStep::MultipartAccepted, .file = file, .uploadID = uploadId, .key = key});
  return {};
}

}  // namespace orvak::upload
