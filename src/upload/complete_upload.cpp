#include "upload/complete_upload.hpp"

#include <fmt/format.h>

#include "builds/base_path.hpp"
#include "logger/file_size.hpp"
#include "logger/logger.hpp"
#include "upload/build_id.hpp"
#include "upload/narration.hpp"
#include "upload/scanner.hpp"
#include "upload/upload_state.hpp"
#include "util/text.hpp"
#include "util/url.hpp"

namespace orvak::upload {

CompleteUploadService::CompleteUploadService(std::shared_ptr<platform::BuildsService> buildsService,
                                             std::shared_ptr<FileUploader> fileUploader,
                                             std::shared_ptr<const config::Config> config,
                                             const platform::ClientOptions& clientOptions,
                                             std::vector<std::string> ownPaths)
    : buildsService_(std::move(buildsService)),
      fileUploader_(std::move(fileUploader)),
      config_(std::move(config)),
      ownPaths_(std::move(ownPaths)),
      cloudBuilds_(std::make_shared<platform::Client>(config_, clientOptions)) {}

std::string buildBasePath(const std::string& localDirectory) {
  return builds::deriveBasePath(localDirectory);
}

int64_t CompleteUploadService::calculateTotalSize(const std::vector<UploadFile>& files) {
  int64_t total = 0;
  for (const auto& f : files) total += f.size;
  return total;
}

util::Error CompleteUploadService::abandonBuild(const std::string& buildID, util::Error cause) {
  if (auto marked = markUploadFailed(buildID); !marked) {
    upload::Narration(fileUploader_->observer())
        .warning("Failed to mark upload as failed: {}", marked.error().message());
  }
  return cause;
}

util::Result<CompleteUploadResponse> CompleteUploadService::completeUpload(
    const CompleteUploadRequest& req) {
  upload::Narration log(fileUploader_->observer());
  log.info("Starting complete upload process");
  log.debug("Local directory: {}", util::terminalSafe(req.localDirectory));
  log.debug("Game ID: {}", util::terminalSafe(req.gameVersionID));
  log.debug("Executable path: {}", util::terminalSafe(req.execPath));
  log.debug("Game version: {}", util::terminalSafe(req.gameVersion));
  log.debug("SDK version: {}", util::terminalSafe(req.sdkVersion));
  log.debug("Changes description: {}", util::terminalSafe(req.changesDescription));
  log.info("");

  // An interruption cuts the platform calls in flight and ends the waits between their tries.
  const std::atomic<bool>* stop = req.interruption ? &req.interruption->stopping : nullptr;
  buildsService_->client().setInterruption(stop);
  cloudBuilds_.client().setInterruption(stop);
  fileUploader_->setInterruption(req.interruption);
  auto interruptedBeforeTransfer = [&](const std::string& buildID,
                                       size_t files = 0) -> std::optional<util::Error> {
    if (stop == nullptr || !stop->load()) return std::nullopt;
    auto marked = markUploadFailed(buildID, Interrupted::yes);
    if (!marked) log.warning("Failed to mark upload as failed: {}", marked.error().message());
    return util::Error::wrap(
        "upload interrupted before any file was sent", util::ErrInterrupted,
        std::make_shared<UploadInterrupted>(0, static_cast<int64_t>(files), marked.has_value()));
  };

  const builds::UploadRequest metadata = builds::uploadRequestOf(req);
  log.progress("Creating build metadata");
  log.debug("Build metadata: {}", builds::describe(metadata));

  auto exclude = util::GlobSet::parse(req.exclude);
  if (!exclude) return util::fail(util::errorf("invalid exclude pattern: {}", exclude.error()));
  // The one walk of the folder, before the build exists: whatever it refuses leaves no build.
  auto listed = listBuildFiles(req.localDirectory, ScanRules{.exclude = *exclude,
                                                             .includeHidden = req.includeHidden,
                                                             .ownPaths = ownPaths_,
                                                             .statePaths = stateDirCandidates()});
  if (!listed) return util::fail(listed.error());
  DirectoryScan& scan = *listed;
  auto created = buildsService_->upload(metadata);
  if (!created) return util::fail(util::errorf("failed to create build: {}", created.error()));
  const std::string buildID = created->buildID;
  // The one check of the build ID; one that would put control characters on the terminal is
  // refused before it is shown.
  auto checked = validateBuildId(buildID);
  if (!checked && util::hasControlCharacter(buildID)) {
    return util::fail(util::errorf("invalid build ID received: {}", checked.error()));
  }
  log.success("Build created successfully with ID: {}", util::terminalSafe(buildID));
  if (!checked) return util::fail(util::errorf("invalid build ID received: {}", checked.error()));

  const UploadTarget target{buildID, metadata.basePath};
  const std::string& basePath = target.basePath;
  log.debug("Setting build base path to: {}", util::terminalSafe(basePath));

  if (auto stopped = interruptedBeforeTransfer(buildID)) return util::fail(*stopped);
  log.progress("Scanning directory for files");
  if (auto summed = checksumFiles(scan, fileUploader_->observer()); !summed)
    return util::fail(abandonBuild(buildID, summed.error()));
  const std::vector<UploadFile>* files = &scan.files;
  if (auto stopped = interruptedBeforeTransfer(buildID, files->size())) return util::fail(*stopped);

  if (req.skipFileRegistration) {
    const std::string execFile = basePath + "/" + req.execPath;
    log.info("Registering executable only: {}", execFile);
    platform::BuildFileEntry entry{execFile, 0, ""};
    for (const auto& f : *files) {
      if (f.relativePath == execFile) {
        entry.size = f.size;
        entry.crc64nvme = f.crc64nvme;
        break;
      }
    }
    if (auto s = registerBuildFiles(buildID, {entry}); !s) {
      if (auto stopped = interruptedBeforeTransfer(buildID, files->size()))
        return util::fail(*stopped);
      return util::fail(
          abandonBuild(buildID, util::errorf("failed to register executable file: {}", s.error())));
    }
    log.success("Registered 1 file (executable only)");
  } else {
    log.progress("Registering build files");
    std::vector<platform::BuildFileEntry> entries;
    entries.reserve(files->size());
    for (const auto& f : *files) entries.push_back({f.relativePath, f.size, f.crc64nvme});
    if (auto s = registerBuildFiles(buildID, entries); !s) {
      if (auto stopped = interruptedBeforeTransfer(buildID, files->size()))
        return util::fail(*stopped);
      return util::fail(
          abandonBuild(buildID, util::errorf("failed to register build files: {}", s.error())));
    }
    log.success("Successfully registered {} build files", entries.size());
  }

  const int64_t totalSize = calculateTotalSize(*files);
  log.info("Found {} files ({} total)", files->size(), logger::formatFileSize(totalSize));
  fileUploader_->debugUploadInfo(*files, buildID);

  log.progress("Starting file uploads");
  auto start = std::chrono::steady_clock::now();
  if (auto s = fileUploader_->uploadDirectory(*files, target); !s) {
    if (const auto* stopped = s.error().find<UploadInterrupted>();
        stopped != nullptr && s.error().is(util::ErrInterrupted)) {
      auto marked = markUploadFailed(buildID, Interrupted::yes);
      if (!marked) log.warning("Failed to mark upload as failed: {}", marked.error().message());
      return util::fail(util::Error::wrap(
          fmt::format("failed to upload files: {}", s.error().message()), s.error(),
          std::make_shared<UploadInterrupted>(stopped->filesDone, stopped->filesTotal,
                                              marked.has_value())));
    }
    log.error("Upload failed, marking build as failed: {}", s.error().message());
    return util::fail(abandonBuild(buildID, util::errorf("failed to upload files: {}", s.error())));
  }
  auto uploadTime = std::chrono::steady_clock::now() - start;

  log.progress("Marking upload as complete");
  if (auto s = markUploadComplete(buildID); !s) {
    if (s.error().is(util::ErrInterrupted)) return util::fail(s.error());
    return util::fail(util::errorf(
        "failed to mark upload as complete: {}; every file of build {} is stored, only the mark "
        "of the upload as done is missing",
        s.error(), util::terminalSafe(buildID)));
  }

  log.success("Complete upload process finished successfully!");
  log.info("Final metrics:");
  log.info("Build ID: {}", util::terminalSafe(buildID));
  log.info("Files uploaded: {}", files->size());
  log.info("Total size: {}", logger::formatFileSize(totalSize));
  log.info("Upload time: {}", util::formatDuration(util::roundToSeconds(uploadTime)));
  return CompleteUploadResponse{buildID, static_cast<int64_t>(files->size()), totalSize,
                                static_cast<int64_t>(hiddenSkipped(scan)),
                                std::chrono::duration_cast<std::chrono::nanoseconds>(uploadTime)};
}

util::Status CompleteUploadService::registerBuildFiles(
    const std::string& buildID, const std::vector<platform::BuildFileEntry>& entries) {
  upload::Narration(fileUploader_->observer())
      .debug("Registering {} build files for build: {}", entries.size(),
             util::terminalSafe(buildID));
  if (auto s = cloudBuilds_.registerBuildFiles(buildID, entries); !s) return s;
  fileUploader_->observer().note(logger::Level::Success,
                                 fmt::format("Successfully registered {} build files for build: {}",
                                             entries.size(), util::terminalSafe(buildID)));
  return {};
}

util::Status CompleteUploadService::markUploadComplete(const std::string& buildID) {
  upload::Narration(fileUploader_->observer())
      .debug("Marking upload as complete for build: {}", util::terminalSafe(buildID));
  if (auto s = cloudBuilds_.uploadDone(buildID); !s) return s;
  fileUploader_->observer().note(logger::Level::Success,
                                 fmt::format("Successfully marked upload as complete for build: {}",
                                             util::terminalSafe(buildID)));
  return {};
}

util::Status CompleteUploadService::markUploadFailed(const std::string& buildID,
                                                     Interrupted interrupted) {
  upload::Narration(fileUploader_->observer())
      .debug("Marking upload as failed for build: {}", util::terminalSafe(buildID));
  // After an interruption the mark is sent all the same, within a short limit of its own.
  platform::CallOptions options;
  if (interrupted == Interrupted::yes) {
    options.cancellable = false;
    options.deadline = http::Clock::now() + util::scaledLimit(std::chrono::seconds(10));
  }
  if (auto s = cloudBuilds_.uploadFailed(buildID, options); !s) return s;
  fileUploader_->observer().note(logger::Level::Success,
                                 fmt::format("Successfully marked upload as failed for build: {}",
                                             util::terminalSafe(buildID)));
  return {};
}

}  // namespace orvak::upload
