#include "upload/complete_upload.hpp"

#include <fmt/format.h>

#include "builds/base_path.hpp"
#include "logger/file_size.hpp"
#include "logger/logger.hpp"
#include "upload/build_id.hpp"
#include "upload/narration.hpp"
#include "util/text.hpp"
#include "util/url.hpp"

namespace orvak::upload {

CompleteUploadService::CompleteUploadService(std::shared_ptr<platform::BuildsService> buildsService,
                                             std::shared_ptr<FileUploader> fileUploader,
                                             std::shared_ptr<const config::Config> config)
    : buildsService_(std::move(buildsService)),
      fileUploader_(std::move(fileUploader)),
      config_(std::move(config)),
      cloudBuilds_(std::make_shared<platform::Client>(config_)) {}

std::string buildBasePath(const std::string& localDirectory) {
  return builds::deriveBasePath(localDirectory);
}

int64_t CompleteUploadService::calculateTotalSize(const std::vector<UploadFile>& files) {
  int64_t total = 0;
  for (const auto& f : files) total += f.Size;
  return total;
}

util::Error CompleteUploadService::abandonBuild(const std::string& buildID, util::Error cause) {
  if (auto marked = markUploadFailed(buildID); !marked) {
    upload::Narration(fileUploader_->observer())
        .Warning("Failed to mark upload as failed: {}", marked.error().message());
  }
  return cause;
}

util::Result<CompleteUploadResponse> CompleteUploadService::CompleteUpload(
    const CompleteUploadRequest& req) {
  upload::Narration log(fileUploader_->observer());
  log.Info("Starting complete upload process");
  log.Debug("Local directory: {}", req.LocalDirectory);
  log.Debug("Game ID: {}", req.GameVersionID);
  log.Debug("Executable path: {}", req.ExecPath);
  log.Debug("Game version: {}", req.GameVersion);
  log.Debug("SDK version: {}", req.SDKVersion);
  log.Debug("Changes description: {}", req.ChangesDescription);
  log.Info("");

  const builds::UploadRequest metadata = builds::uploadRequestOf(req);
  log.Progress("Creating build metadata");
  log.Debug("Build metadata: {}", builds::describe(metadata));

  auto exclude = util::GlobSet::parse(req.Exclude);
  if (!exclude) return util::fail(util::errorf("invalid exclude pattern: {}", exclude.error()));
  if (auto named = fileUploader_->checkDirectoryNames(req.LocalDirectory, *exclude); !named) {
    return util::fail(util::errorf("failed to check file names: {}", named.error()));
  }
  auto created = buildsService_->Upload(metadata);
  if (!created) return util::fail(util::errorf("failed to create build: {}", created.error()));
  const std::string buildID = created->BuildID;
  // The one check of the build ID; one that would put control characters on the terminal is
  // refused before it is shown.
  auto checked = validateBuildId(buildID);
  if (!checked && util::hasControlCharacter(buildID)) {
    return util::fail(util::errorf("invalid build ID received: {}", checked.error()));
  }
  log.Success("Build created successfully with ID: {}", util::terminalSafe(buildID));
  if (!checked) return util::fail(util::errorf("invalid build ID received: {}", checked.error()));

  const UploadTarget target{buildID, metadata.BasePath};
  const std::string& basePath = target.basePath;
  log.Debug("Setting build base path to: {}", basePath);

  log.Progress("Scanning directory for files");
  auto files = fileUploader_->scanDirectory(req.LocalDirectory, *exclude);
  if (!files) {
    return util::fail(
        abandonBuild(buildID, util::errorf("failed to scan directory: {}", files.error())));
  }

  if (req.SkipFileRegistration) {
    const std::string execFile = basePath + "/" + req.ExecPath;
    log.Info("Registering executable only: {}", execFile);
    platform::BuildFileEntry entry{execFile, 0, ""};
    for (const auto& f : *files) {
      if (f.RelativePath == execFile) {
        entry.Size = f.Size;
        entry.CRC64NVME = f.CRC64NVME;
        break;
      }
    }
    if (auto s = registerBuildFiles(buildID, {entry}); !s) {
      return util::fail(
          abandonBuild(buildID, util::errorf("failed to register executable file: {}", s.error())));
    }
    log.Success("Registered 1 file (executable only)");
  } else {
    log.Progress("Registering build files");
    std::vector<platform::BuildFileEntry> entries;
    entries.reserve(files->size());
    for (const auto& f : *files) entries.push_back({f.RelativePath, f.Size, f.CRC64NVME});
    if (auto s = registerBuildFiles(buildID, entries); !s) {
      return util::fail(
          abandonBuild(buildID, util::errorf("failed to register build files: {}", s.error())));
    }
    log.Success("Successfully registered {} build files", entries.size());
  }

  const int64_t totalSize = calculateTotalSize(*files);
  log.Info("Found {} files ({} total)", files->size(), logger::FormatFileSize(totalSize));
  fileUploader_->debugUploadInfo(*files, buildID);

  log.Progress("Starting file uploads");
  fileUploader_->setInterruption(req.Interruption);
  auto start = std::chrono::steady_clock::now();
  if (auto s = fileUploader_->uploadDirectory(*files, target); !s) {
    if (const auto* stopped = s.error().find<UploadInterrupted>();
        stopped != nullptr && s.error().is(util::ErrInterrupted)) {
      auto marked = markUploadFailed(buildID);
      if (!marked) log.Warning("Failed to mark upload as failed: {}", marked.error().message());
      return util::fail(util::Error::wrap(
          fmt::format("failed to upload files: {}", s.error().message()), s.error(),
          std::make_shared<UploadInterrupted>(stopped->filesDone, stopped->filesTotal,
                                              marked.has_value())));
    }
    log.Error("Upload failed, marking build as failed: {}", s.error().message());
    return util::fail(abandonBuild(buildID, util::errorf("failed to upload files: {}", s.error())));
  }
  auto uploadTime = std::chrono::steady_clock::now() - start;

  log.Progress("Marking upload as complete");
  if (auto s = markUploadComplete(buildID); !s) {
    return util::fail(util::errorf("failed to mark upload as complete: {}", s.error()));
  }

  log.Success("Complete upload process finished successfully!");
  log.Info("Final metrics:");
  log.Info("Build ID: {}", util::terminalSafe(buildID));
  log.Info("Files uploaded: {}", files->size());
  log.Info("Total size: {}", logger::FormatFileSize(totalSize));
  log.Info("Upload time: {}", util::formatDuration(util::roundToSeconds(uploadTime)));
  return CompleteUploadResponse{buildID, static_cast<int64_t>(files->size()), totalSize,
                                std::chrono::duration_cast<std::chrono::nanoseconds>(uploadTime)};
}

util::Status CompleteUploadService::registerBuildFiles(
    const std::string& buildID, const std::vector<platform::BuildFileEntry>& entries) {
  upload::Narration(fileUploader_->observer())
      .Debug("Registering {} build files for build: {}", entries.size(),
             util::terminalSafe(buildID));
  if (auto s = cloudBuilds_.registerBuildFiles(buildID, entries); !s) return s;
  fileUploader_->observer().note(logger::Level::Success,
                                 fmt::format("Successfully registered {} build files for build: {}",
                                             entries.size(), util::terminalSafe(buildID)));
  return {};
}

util::Status CompleteUploadService::markUploadComplete(const std::string& buildID) {
  upload::Narration(fileUploader_->observer())
      .Debug("Marking upload as complete for build: {}", util::terminalSafe(buildID));
  if (auto s = cloudBuilds_.uploadDone(buildID); !s) return s;
  fileUploader_->observer().note(logger::Level::Success,
                                 fmt::format("Successfully marked upload as complete for build: {}",
                                             util::terminalSafe(buildID)));
  return {};
}

util::Status CompleteUploadService::markUploadFailed(const std::string& buildID) {
  upload::Narration(fileUploader_->observer())
      .Debug("Marking upload as failed for build: {}", util::terminalSafe(buildID));
  if (auto s = cloudBuilds_.uploadFailed(buildID); !s) return s;
  fileUploader_->observer().note(logger::Level::Success,
                                 fmt::format("Successfully marked upload as failed for build: {}",
                                             util::terminalSafe(buildID)));
  return {};
}

}  // namespace orvak::upload
