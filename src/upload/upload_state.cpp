/*
 * Keeps the record that lets an unfinished upload continue, and picks the folder it lies in. A
 * BuildRecord goes through encodeBuildRecord into an atomic write and comes back through readFile
 * and decodeBuildRecord, which gives either a whole record or none. A build's record and journal
 * differ in their suffix, by which the search and the clean-up recognise them. prepareStateDir
 * chooses the folder; the functions that save, find or remove take it as a parameter and do
 * nothing when it is empty.
 */
#include "upload/upload_state.hpp"

#include <cstdlib>
#include <filesystem>
#include <string_view>

#include <fmt/format.h>

#include "util/atomic_file.hpp"
#include "util/fs.hpp"
#include "util/home_dir.hpp"
#include "util/json_text.hpp"
#include "util/path.hpp"

namespace orvak::upload {
namespace {

// findBuildRecord and removeOldStates know the files by these endings; after a change, files
// written earlier would be neither found nor cleaned up.
constexpr std::string_view kRecordSuffix = ".build.upload-state.json";
constexpr std::string_view kJournalSuffix = ".upload-journal";

// The detour through char8_t tells the path that the bytes are UTF-8; on Windows a plain char
// string would be read in the system's code page.
std::filesystem::path nativePath(const std::string& utf8) {
  return std::filesystem::path(
      std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string utf8Of(const std::filesystem::path& path) {
  std::u8string s = path.u8string();
  return std::string(reinterpret_cast<const char*>(s.data()), s.size());
}

// A build ID as part of a file name: anything but letters, digits and "-" becomes "_", so the
// name always stays inside the state directory.
std::string safeName(const std::string& id) {
  // Different IDs can give the same name: a.b and a_b both become a_b. findBuildRecord therefore
  // compares the ID inside the record.
  std::string out = id;
  for (char& c : out) {
    const bool plain =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!plain) c = '_';
  }
  return out;
}

// Gives false and leaves out untouched when the key is missing or holds another type. Checking the
// type before get keeps a conversion from slipping in: 1.5 is refused where an integer is wanted.
template <typename T>
bool read(const util::OrderedJson& j, const char* key, T& out) {
  auto it = j.find(key);
  if (it == j.end()) return false;
  if constexpr (std::is_same_v<T, std::string>) {
    if (!it->is_string()) return false;
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!it->is_boolean()) return false;
  } else {
    if (!it->is_number_integer()) return false;
  }
  out = it->get<T>();
  return true;
}

}  // namespace

std::string encodeBuildRecord(const BuildRecord& r) {
  util::OrderedJson j;
  j["buildId"] = r.buildID;
  j["gameId"] = r.gameID;
  j["localDirectory"] = r.localDirectory;
  j["basePath"] = r.basePath;
  j["metadata"] = r.metadata;
  // A null selection is left out, and decodeBuildRecord leaves a missing one null, so the
  // difference survives a round trip.
  if (!r.selection.is_null()) j["selection"] = r.selection;
  j["markedFailed"] = r.markedFailed;
  j["createdAt"] = util::formatRFC3339(r.createdAt);
  if (r.files.empty()) {
    j["files"] = util::OrderedJson::array();
    return util::jsonText(j, 1);
  }
  // The file list is written entry by entry, as the document would write it (one space of
  // indent per level): a document of every file first takes several times as long.
  std::string text = util::jsonText(j, 1);
  text.resize(text.size() - 2);  // the closing "\n}"
  // The leading comma is right because the keys set above stand before it; "files" must not be in
  // j by now, or it would appear twice.
  text += ",\n \"files\": [";
  for (size_t i = 0; i < r.files.size(); ++i) {
    const UploadFile& f = r.files[i];
    text += i == 0 ? "\n  {\n   \"path\": " : ",\n  {\n   \"path\": ";
    util::appendJsonString(text, f.relativePath);
    text += ",\n   \"localPath\": ";
    util::appendJsonString(text, f.localPath);
    text += fmt::format(",\n   \"size\": {},\n   \"modifiedNs\": {},\n   \"contentType\": ", f.size,
                        f.modifiedNs);
    util::appendJsonString(text, f.contentType);
    text += ",\n   \"crc64nvme\": ";
    util::appendJsonString(text, f.crc64nvme);
    text += "\n  }";
  }
  text += "\n ]\n}";
  return text;
}

std::optional<BuildRecord> decodeBuildRecord(const std::string& text) {
  auto doc = util::parseJson(text);
  if (!doc || !doc->is_object()) return std::nullopt;
  BuildRecord r;
  std::string created;
  // A record without one of these is refused, while metadata and selection further down may be
  // missing.
  if (!read(*doc, "buildId", r.buildID) || !read(*doc, "gameId", r.gameID) ||
      !read(*doc, "localDirectory", r.localDirectory) || !read(*doc, "basePath", r.basePath) ||
      !read(*doc, "markedFailed", r.markedFailed) || !read(*doc, "createdAt", created)) {
    return std::nullopt;
  }
  auto at = util::parseRFC3339(created);
  if (!at) return std::nullopt;
  r.createdAt = *at;
  r.metadata = doc->value("metadata", util::OrderedJson::object());
  if (auto it = doc->find("selection"); it != doc->end() && it->is_object()) r.selection = *it;
  auto files = doc->find("files");
  if (files == doc->end() || !files->is_array()) return std::nullopt;
  for (const auto& f : *files) {
    // One bad entry voids the whole record, so an upload is not continued with part of its file
    // list.
    if (!f.is_object()) return std::nullopt;
    UploadFile file;
    if (!read(f, "path", file.relativePath) || !read(f, "localPath", file.localPath) ||
        !read(f, "size", file.size) || !read(f, "modifiedNs", file.modifiedNs) ||
        !read(f, "contentType", file.contentType) || !read(f, "crc64nvme", file.crc64nvme)) {
      return std::nullopt;
    }
    r.files.push_back(std::move(file));
  }
  return r;
}

std::string buildRecordPath(const std::string& stateDir, const std::string& buildID) {
  if (stateDir.empty()) return "";
  return util::joinPath(stateDir, safeName(buildID) + std::string(kRecordSuffix));
}

std::string journalPath(const std::string& stateDir, const std::string& buildID) {
  if (stateDir.empty()) return "";
  return util::joinPath(stateDir, safeName(buildID) + std::string(kJournalSuffix));
}

util::Status saveBuildRecord(const std::string& stateDir, const BuildRecord& record) {
  if (stateDir.empty()) return {};
  return util::writeFileAtomic(buildRecordPath(stateDir, record.buildID), encodeBuildRecord(record),
                               0600, /*keepExistingMode=*/false,
                               /*durable=*/true);
}

void removeBuildState(const std::string& stateDir, const std::string& buildID) {
  if (stateDir.empty()) return;
  std::error_code ec;
  // The record goes first: if the run ends between the two, what stays is a journal, which
  // findBuildRecord passes over and removeOldStates removes once it is old enough.
  std::filesystem::remove(nativePath(buildRecordPath(stateDir, buildID)), ec);
  std::filesystem::remove(nativePath(journalPath(stateDir, buildID)), ec);
}

// Works on the text of the path without resolving links: /work/game/../out/ becomes /work/out. The
// loop stops at one character, so the root / stays. A path that cannot be made absolute comes back
// as given.
std::string absoluteFolder(const std::string& localDirectory) {
  std::error_code ec;
  auto absolute = std::filesystem::absolute(nativePath(localDirectory), ec);
  if (ec) return localDirectory;
  std::string normal = utf8Of(absolute.lexically_normal());
  while (normal.size() > 1 && (normal.back() == '/' || normal.back() == '\\')) normal.pop_back();
  return normal;
}

std::optional<BuildRecord> findBuildRecord(const std::string& stateDir,
                                           const std::string& localDirectory,
                                           const std::string& gameID, const std::string& buildID) {
  if (stateDir.empty()) return std::nullopt;
  // With a build ID, the folder and the game are not compared.
  if (!buildID.empty()) {
    auto text = util::readFile(buildRecordPath(stateDir, buildID));
    if (!text) return std::nullopt;
    auto record = decodeBuildRecord(*text);
    if (!record || record->buildID != buildID) return std::nullopt;
    return record;
  }
  // Folders are matched by exact text, so a record's localDirectory must have been through
  // absoluteFolder as well.
  const std::string folder = absoluteFolder(localDirectory);
  std::optional<BuildRecord> newest;
  std::error_code ec;
  // When the folder cannot be opened, the iterator equals the end and the search gives none.
  for (const auto& entry : std::filesystem::directory_iterator(nativePath(stateDir), ec)) {
    std::string name = utf8Of(entry.path().filename());
    if (!std::string_view(name).ends_with(kRecordSuffix)) continue;
    auto text = util::readFile(utf8Of(entry.path()));
    if (!text) continue;
    auto record = decodeBuildRecord(*text);
    if (!record || record->gameID != gameID || record->localDirectory != folder) continue;
    // On equal times the record met first stays, and the order of a directory is not fixed.
    if (!newest || record->createdAt > newest->createdAt) newest = std::move(record);
  }
  return newest;
}

// Holds its own copy of the names and conditions in prepareStateDir, so a change to one there
// belongs here too.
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
  // The write test runs only if the folder could be made; either failure adds its reason to
  // passed, for the final message.
  auto usable = [&passed](const util::Status& made, const std::string& dir) {
    util::Status s = made ? util::checkWritableDir(dir) : made;
    if (!s) passed.push_back(s.error().message());
    return s.has_value();
  };
  if (auto home = util::homeDir()) {
    std::string dir = util::joinPath(*home, ".orvak-upload-state");
    if (usable(util::makeDirs(dir, 0700), dir)) return dir;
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
  // The temporary folder is shared between users, hence makePrivateDir here in place of makeDirs.
  if (usable(util::makePrivateDir(dir), dir)) return dir;
  std::string why;
  for (const auto& p : passed) why += (why.empty() ? "" : "; ") + p;
  return util::fail(util::Error("no folder can hold the upload's state files: " + why));
}

int64_t removeOldStates(const std::string& stateDir, std::chrono::hours maxAge) {
  if (stateDir.empty()) return 0;
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::directory_iterator it(nativePath(stateDir), ec);
  if (ec) return 0;
  // With the default of 720 hours, a file last changed 31 days ago goes and one of 29 days stays.
  // Record and journal are judged apart, by their own times.
  const auto oldest = fs::file_time_type::clock::now() - maxAge;
  int64_t removed = 0;
  for (const auto& entry : it) {
    std::string name = utf8Of(entry.path().filename());
    if (!std::string_view(name).ends_with(kRecordSuffix) &&
        !std::string_view(name).ends_with(kJournalSuffix)) {
      continue;
    }
    if (!entry.is_regular_file(ec)) continue;
    auto changed = entry.last_write_time(ec);
    if (ec || changed >= oldest) continue;
    if (fs::remove(entry.path(), ec)) ++removed;
  }
  return removed;
}

}  // namespace orvak::upload
