#include "upload/upload_journal.hpp"

#include <sstream>

#include "checksum/crc64nvme.hpp"
#include "upload/file_body.hpp"
#include "util/fs.hpp"
#include "util/json_decode.hpp"
#include "util/json_text.hpp"

namespace orvak::upload {
namespace {

// A new journal is readable by its owner only, as the record beside it. One that can't be opened
// writes nothing: a journal never stops an upload.
std::optional<util::AppendFile> openJournal(const std::string& path) {
  if (path.empty()) return std::nullopt;  // no state folder: nothing is kept
  auto file = util::AppendFile::open(path, 0600);
  if (!file) return std::nullopt;
  return std::move(*file);
}

}  // namespace

UploadJournal::UploadJournal(const std::string& path, std::chrono::milliseconds syncInterval)
    : file_(openJournal(path)), syncInterval_(syncInterval) {
  if (file_) syncer_ = std::thread([this] { syncAsLinesCome(); });
}

UploadJournal::~UploadJournal() {
  close();
}

void UploadJournal::close() {
  {
    std::lock_guard lock(mu_);
    closing_ = true;
  }
  linesWritten_.notify_all();
  if (syncer_.joinable()) syncer_.join();
}

void UploadJournal::syncAsLinesCome() {
  std::unique_lock lock(mu_);
  for (;;) {
    syncerWaits_ = true;
    linesWritten_.wait(lock, [&] { return lines_ > synced_ || closing_; });
    syncerWaits_ = false;
    if (lines_ == synced_) return;  // closing, with every line on the disk
    const int64_t upTo = lines_;
    lock.unlock();
    (void)file_->sync();  // a failed sync leaves the lines to the operating system
    lock.lock();
    synced_ = upTo;
    // The lines of the next interval go to the disk together; closing ends the wait.
    linesWritten_.wait_for(lock, syncInterval_, [&] { return closing_; });
  }
}

void UploadJournal::append(const std::string& line, bool stored) {
  bool wake = false;
  {
    std::lock_guard lock(mu_);
    if (stored) ++stored_;  // counted also when no line can be written
    if (!file_ || closing_) return;
    // One write per line: the line reaches the operating system before the step is reported.
    if (!file_->append(line + '\n')) return;
    ++lines_;
    wake = syncerWaits_;
  }
  if (wake) linesWritten_.notify_one();
}

int64_t UploadJournal::lines() const {
  std::lock_guard lock(mu_);
  return lines_;
}

int64_t UploadJournal::filesStored() const {
  std::lock_guard lock(mu_);
  return stored_;
}

void UploadJournal::fileStored(const UploadFile& file) {
  // The line of every small file, written straight: {"stored":"<path>"} as jsonText writes it.
  std::string line = R"({"stored":)";
  util::appendJsonString(line, file.relativePath);
  line += '}';
  append(line, true);
}

void UploadJournal::multipartStarted(const UploadFile& file, const std::string& uploadID,
                                     const std::string& key, int64_t parts) {
  util::OrderedJson j;
  j["multipart"] = file.relativePath;
  j["uploadId"] = uploadID;
  j["key"] = key;
  j["parts"] = parts;
  append(util::jsonText(j));
}

void UploadJournal::partStored(const UploadFile& file, const std::string& uploadID, int64_t part,
                               const DonePart& done) {
  util::OrderedJson j;
  j["part"] = file.relativePath;
  j["uploadId"] = uploadID;
  j["n"] = part;
  j["etag"] = done.eTag;
  j["crc"] = checksum::crc64nvmeBase64(done.crc);
  append(util::jsonText(j));
}

JournalReplay replayJournal(const std::string& path) {
  JournalReplay replay;
  if (path.empty()) return replay;
  auto content = util::readFile(path);
  if (!content) return replay;
  std::istringstream lines(*content);
  std::string line;
  while (std::getline(lines, line)) {
    if (lines.eof()) break;  // the last line without its line break was torn by a kill
    auto doc = util::parseJson(line);
    if (!doc || !doc->is_object()) continue;
    auto text = [&](const char* key) -> std::string {
      auto it = doc->find(key);
      return it != doc->end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    auto number = [&](const char* key) -> int64_t {
      auto it = doc->find(key);
      return it != doc->end() && it->is_number_integer() ? it->get<int64_t>() : 0;
    };
    if (std::string file = text("stored"); !file.empty()) {
      replay.stored.insert(file);
      replay.multipart.erase(file);
    } else if (std::string file = text("multipart"); !file.empty()) {
      MultipartProgress& progress = replay.multipart[file];
      progress.reset();
      progress.uploadID = text("uploadId");
      progress.key = text("key");
      progress.totalParts = number("parts");
    } else if (std::string file = text("part"); !file.empty()) {
      auto it = replay.multipart.find(file);
      auto crc = decodeCRC64NVME(text("crc"));
      const int64_t n = number("n");
      if (it == replay.multipart.end() || it->second.uploadID != text("uploadId") || !crc ||
          n < 1 || n > it->second.totalParts || text("etag").empty()) {
        continue;
      }
      it->second.parts[n] = DonePart{text("etag"), *crc};
    }
  }
  return replay;
}

}  // namespace orvak::upload
