#include "upload/upload_state.hpp"

#include <array>
#include <cstdlib>
#include <functional>
#include <mutex>

#include <fmt/format.h>

#include "util/atomic_file.hpp"
#include "util/fs.hpp"
#include "util/home_dir.hpp"
#include "util/json_decode.hpp"
#include "util/json_text.hpp"
#include "util/path.hpp"

namespace orvak::upload {
namespace {

// Path separators become "_"; control characters are written as %XX, so a name never holds one.
std::string safeComponent(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    auto u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || c == '\0') {
      out += '_';
    } else if (u < 0x20 || u == 0x7f) {
      out += fmt::format("%{:02X}", u);
    } else {
      out += c;
    }
  }
  return out;
}

util::OrderedJson partList(const std::optional<std::vector<int64_t>>& parts) {
  if (!parts) return nullptr;
  util::OrderedJson list = util::OrderedJson::array();
  for (int64_t p : *parts) list.push_back(p);
  return list;
}

// Saves of files with the same name take the same lock; names spread over a few locks.
std::mutex& lockFor(const std::string& path) {
  static std::array<std::mutex, 64> locks;
  return locks[std::hash<std::string>{}(path) % locks.size()];
}

}  // namespace

std::string stateFileName(const std::string& localPath, const std::string& buildId) {
  return safeComponent(util::baseName(localPath)) + "-" + safeComponent(buildId) +
         ".upload-state.json";
}

std::string encodeUploadState(const UploadState& s) {
  util::OrderedJson j;
  j["filePath"] = s.filePath;
  j["buildId"] = s.buildID;
  j["uploadId"] = s.uploadID;
  j["completedParts"] = partList(s.completedParts);
  j["failedParts"] = partList(s.failedParts);
  j["lastPart"] = s.lastPart;
  j["totalParts"] = s.totalParts;
  j["status"] = s.status;
  j["retryCount"] = s.retryCount;
  if (!s.lastError.empty()) j["lastError"] = s.lastError;
  j["startedAt"] = util::formatRFC3339(s.startedAt);
  j["lastActivity"] = util::formatRFC3339(s.lastActivity);
  return util::jsonText(j, 2);
}

std::optional<UploadState> decodeUploadState(const std::string& text) {
  auto doc = util::parseJson(text);
  if (!doc) return std::nullopt;
  UploadState s;
  auto parts = [](std::optional<std::vector<int64_t>>* target) {
    return [target](const util::OrderedJson& v) -> util::Status {
      if (!v.is_array()) return util::fail(util::Error("not a list"));
      std::vector<int64_t> out;
      for (const auto& e : v) {
        if (!e.is_number_integer()) return util::fail(util::Error("not an integer"));
        out.push_back(e.get<int64_t>());
      }
      *target = std::move(out);
      return {};
    };
  };
  auto time = [](util::SystemTime* target) {
    return [target](const util::OrderedJson& v) -> util::Status {
      auto t = v.is_string() ? util::parseRFC3339(v.get<std::string>()) : std::nullopt;
      if (!t) return util::fail(util::Error("not a time"));
      *target = *t;
      return {};
    };
  };
  util::FieldDecoder d("UploadState");
  d.text("filePath", &s.filePath)
      .text("buildId", &s.buildID)
      .text("uploadId", &s.uploadID)
      .custom("completedParts", parts(&s.completedParts))
      .custom("failedParts", parts(&s.failedParts))
      .integer("lastPart", &s.lastPart)
      .integer("totalParts", &s.totalParts)
      .text("status", &s.status)
      .integer("retryCount", &s.retryCount)
      .text("lastError", &s.lastError)
      .custom("startedAt", time(&s.startedAt))
      .custom("lastActivity", time(&s.lastActivity));
  if (!d.decode(*doc)) return std::nullopt;
  return s;
}

std::vector<std::string> stateDirCandidates() {
  std::vector<std::string> dirs;
  if (auto home = util::homeDir()) dirs.push_back(util::joinPath(*home, ".orvak-upload-state"));
  if (const char* xdg = std::getenv("XDG_STATE_HOME");
      xdg != nullptr && util::isAbsolutePath(xdg)) {
    dirs.push_back(util::joinPath(xdg, "orvak-upload-state"));
  }
  std::string name = "orvak-upload-state";
  if (std::string uid = util::userNumber(); !uid.empty()) name += "-" + uid;
  dirs.push_back(util::joinPath(util::systemTempDir(), name));
  return dirs;
}

util::Result<std::string> prepareStateDir() {
  std::vector<std::string> passed;
  auto usable = [&passed](const util::Status& made, const std::string& dir) {
    util::Status s = made ? util::checkWritableDir(dir) : made;
    if (!s) passed.push_back(s.error().message());
    return s.has_value();
  };
  if (auto home = util::homeDir()) {
    std::string dir = util::joinPath(*home, ".orvak-upload-state");
    if (usable(util::makeDirs(dir, 0755), dir)) return dir;
  } else {
    passed.push_back(home.error().message());
  }
  // Only an absolute path counts, as the convention says (a relative one would name a folder
  // wherever the command runs).
  if (const char* xdg = std::getenv("XDG_STATE_HOME");
      xdg != nullptr && util::isAbsolutePath(xdg)) {
    std::string dir = util::joinPath(xdg, "orvak-upload-state");
    if (usable(util::makeDirs(dir, 0700), dir)) return dir;
  }
  std::string name = "orvak-upload-state";
  if (std::string uid = util::userNumber(); !uid.empty()) name += "-" + uid;
  std::string dir = util::joinPath(util::systemTempDir(), name);
  if (usable(util::makePrivateDir(dir), dir)) return dir;
  std::string why;
  for (const auto& p : passed) why += (why.empty() ? "" : "; ") + p;
  return util::fail(util::Error("no folder can hold the upload's state files: " + why));
}

std::optional<UploadState> loadUploadState(const std::string& stateDir,
                                           const std::string& localPath,
                                           const std::string& buildId) {
  if (stateDir.empty()) return std::nullopt;
  auto text = util::readFile(util::joinPath(stateDir, stateFileName(localPath, buildId)));
  if (!text) return std::nullopt;
  return decodeUploadState(*text);
}

void saveUploadState(const std::string& stateDir, const UploadState& state) {
  if (stateDir.empty()) return;
  std::string path = util::joinPath(stateDir, stateFileName(state.filePath, state.buildID));
  std::lock_guard lock(lockFor(path));
  (void)util::writeFileAtomic(path, encodeUploadState(state), 0600, /*keepExistingMode=*/false,
                              /*durable=*/false);
}

}  // namespace orvak::upload
