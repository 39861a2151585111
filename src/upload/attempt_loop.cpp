// The first attempt at a file of one request, driven from an exchange loop: the same steps as
// FileUploader::uploadFileSimple, with both exchanges on the loop's thread.

#include "upload/attempt_loop.hpp"

#include <optional>

#include "http/exchange_loop.hpp"
#include "upload/file_uploader.hpp"

namespace orvak::upload {

// Files up to this size start on a loop: its thread reads every body it sends, and a larger
// file is better read on a worker of its own.
constexpr int64_t kLoopFileMax = 1 << 20;

class UploaderLoop final : public AttemptLoop {
 public:
  UploaderLoop(FileUploader& uploader, std::unique_ptr<http::ExchangeLoop> exchanges)
      : uploader_(uploader), exchanges_(std::move(exchanges)) {}

  void start(const UploadFile& file, const UploadTarget& target, Finished finished) override {
    ++inFlight_;
    auto attempt = std::make_shared<Attempt>(file, target, std::move(finished));
    uploader_.observer_.fileStep({FileStep::Uploading, file});
    const platform::StoredFile stored = uploader_.storedFile(file, target);
    uploader_.narrateParamsRequest(file, stored);
    auto prepared = uploader_.cloudBuilds_.prepareUploadParams(stored);
    if (!prepared) {
      failed(attempt, util::errorf("failed to get upload params: {}", prepared.error()));
      return;
    }
    attempt->params.emplace(std::move(*prepared));
    exchanges_->start(attempt->params->request,
                      [this, attempt](util::Result<http::HttpResponse> outcome) {
                        paramsAnswered(attempt, std::move(outcome));
                      });
  }

  void step(std::chrono::milliseconds wait) override { exchanges_->step(wait); }
  void wake() override { exchanges_->wake(); }
  size_t inFlight() const override { return inFlight_; }

 private:
  struct Attempt {
    Attempt(const UploadFile& f, const UploadTarget& t, Finished done)
        : file(f), target(t), finished(std::move(done)) {}
    const UploadFile& file;
    const UploadTarget& target;
    Finished finished;
    std::optional<platform::PreparedCall> params;  // the upload parameters' call
    std::optional<http::HttpRequest> storage;      // then the storage request
  };

  void paramsAnswered(const std::shared_ptr<Attempt>& attempt,
                      util::Result<http::HttpResponse> outcome) {
    if (!platform::Client::endsCall(outcome)) {
      // A try the retry policy or the session's renewal has a word on: the call, and the
      // attempt after it, go on on a worker.
      FileUploader* uploader = &uploader_;
      finish(attempt, {false, [uploader, attempt, outcome = std::move(outcome)]() mutable {
                         auto params = uploader->cloudBuilds_.readUploadParams(*attempt->params,
                                                                               std::move(outcome));
                         if (!params) {
                           return util::Status(util::fail(
                               util::errorf("failed to get upload params: {}", params.error())));
                         }
                         uploader->paramsReceived(attempt->file, *params);
                         return uploader->sendSimple(attempt->file, *params, attempt->target);
                       }});
      return;
    }
    auto params = uploader_.cloudBuilds_.readUploadParams(*attempt->params, std::move(outcome));
    if (!params) {
      failed(attempt, util::errorf("failed to get upload params: {}", params.error()));
      return;
    }
    uploader_.paramsReceived(attempt->file, *params);
    auto request = uploader_.simpleStorageRequest(attempt->file, *params, attempt->target);
    if (!request) {
      failed(attempt, request.error());
      return;
    }
    attempt->storage.emplace(std::move(*request));
    exchanges_->start(*attempt->storage, [this, attempt](util::Result<http::HttpResponse> outcome) {
      if (outcome) uploader_.client_->maskStorageAnswer(*attempt->storage, *outcome);
      auto status = FileUploader::simpleStorageOutcome(attempt->file, outcome);
      attempt->storage.reset();  // its file is closed
      if (status) {
        finish(attempt, {true, {}});
      } else {
        failed(attempt, status.error());
      }
    });
  }

  void failed(const std::shared_ptr<Attempt>& attempt, util::Error error) {
    finish(attempt,
           {false, [error = std::move(error)] { return util::Status(util::fail(error)); }});
  }

  void finish(const std::shared_ptr<Attempt>& attempt, LoopOutcome outcome) {
    --inFlight_;
    Finished finished = std::move(attempt->finished);
    finished(std::move(outcome));
  }

  FileUploader& uploader_;
  std::unique_ptr<http::ExchangeLoop> exchanges_;
  size_t inFlight_ = 0;
};

std::unique_ptr<AttemptLoop> FileUploader::makeAttemptLoop(size_t filesAtOnce) {
  if (client_ == nullptr) return nullptr;
  // Each file in flight talks to the cloud-builds service, then to storage: a connection kept
  // for each, per file.
  auto exchanges = client_->httpClient().makeLoop(2 * filesAtOnce);
  if (!exchanges) return nullptr;
  return std::make_unique<UploaderLoop>(*this, std::move(exchanges));
}

bool FileUploader::loopTakes(const UploadFile& file) const {
  return !isMultipart(file) && file.size <= kLoopFileMax;
}

}  // namespace orvak::upload
