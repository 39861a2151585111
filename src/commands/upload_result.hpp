#pragma once
// The result of `builds upload` for scripts: what the run achieved, as far as it got, written
// as one JSON document when the command ends (`--output json`).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "upload/observer.hpp"
#include "util/json_decode.hpp"

namespace orvak::commands {

struct UploadResult final : upload::UploadObserver {
  std::string buildId;  // empty until the platform gave one
  std::string gameId;
  int64_t files = 0;
  int64_t bytes = 0;
  std::optional<double> transferSeconds;
  double totalSeconds = 0;
  std::string status;  // "uploaded", "failed", or the status a poll ended with
  // A run that continued an earlier upload: the files the earlier runs had stored, and those
  // this run sent (counted as they arrive, so a failed run reports them too).
  bool resumed = false;
  int64_t filesAlreadyStored = 0;
  std::atomic<int64_t> filesSent{0};

  // The transfer's size as soon as the engine knows it, so a failed run still reports it.
  void transferStarted(const upload::TransferStart& start) override {
    files = static_cast<int64_t>(start.files);
    bytes = start.bytes;
  }
  // The build as soon as the platform gave it (or the record of the continued upload named it),
  // so a run that fails after the build exists still names it.
  void uploadStep(const upload::UploadStepEvent& event) override {
    if (event.step == upload::UploadStep::BuildCreated) buildId = std::string(event.buildID);
  }
  void resumeStarted(const upload::ResumeStart& start) override {
    buildId = std::string(start.buildID);
    resumed = true;
    filesAlreadyStored = start.filesStored;
  }
  // Called by the driver's workers at once.
  void fileDone(const upload::UploadFile&, const upload::FileSlot&, int) override { ++filesSent; }
};

// The document's members: "status", "buildId", "gameId", "files", "bytes", "transferSeconds",
// "totalSeconds"; an unknown build ID or transfer time is null; a run that continued an earlier
// upload adds "resumed" (true), "filesSent" and "filesAlreadyStored". (CommandOutput adds
// "schemaVersion" and, on failure, "error".)
util::OrderedJson uploadResultDocument(const UploadResult& result);

}  // namespace orvak::commands
