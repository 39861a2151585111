#pragma once
// The build's journal: one line appended, and handed to the operating system, as each step of
// the transfer ends: a file stored whole, a multipart upload started (its upload ID and key), a
// part stored (its number, ETag and CRC-64/NVME). A run killed at any moment leaves every line
// but the one being written; a later run replays them to learn what is stored (a torn last line
// is passed over). Single-request files write one line each, when they are stored.
//
// The lines reach the disk in groups: a thread of the journal syncs the file when lines were
// written since its last sync, at most once per `kSyncInterval` (a sync costs the disk and the
// system far more than a line), so no worker waits on the disk, and a power cut loses at most
// the lines of the last interval (their files and parts are sent again). Closing the journal
// syncs what is left at once.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>

#include "upload/multipart_progress.hpp"
#include "upload/upload_file.hpp"
#include "util/append_file.hpp"

namespace orvak::upload {

class UploadJournal {
 public:
  static constexpr std::chrono::milliseconds kSyncInterval{50};

  // Appends to the journal at `path`, created if missing. One that can't be opened writes
  // nothing: a journal never stops an upload (a later run then sends more again).
  explicit UploadJournal(const std::string& path,
                         std::chrono::milliseconds syncInterval = kSyncInterval);
  UploadJournal(const UploadJournal&) = delete;
  UploadJournal& operator=(const UploadJournal&) = delete;
  // Closes it.
  ~UploadJournal();

  bool writable() const { return file_.has_value(); }
  void fileStored(const UploadFile& file);
  void multipartStarted(const UploadFile& file, const std::string& uploadID, const std::string& key,
                        int64_t parts);
  void partStored(const UploadFile& file, const std::string& uploadID, int64_t part,
                  const DonePart& done);
  // Lines written so far, and of those the files stored.
  int64_t lines() const;
  int64_t filesStored() const;
  // Returns once every line written is on the disk; later lines are not written.
  void close();

 private:
  // Writes one line; `stored`: the line is of a file stored, counted even when not written.
  void append(const std::string& line, bool stored = false);
  void syncAsLinesCome();

  mutable std::mutex mu_;
  std::condition_variable linesWritten_;
  std::optional<util::AppendFile> file_;  // guarded by mu_ for appends; synced by syncer_ alone
  int64_t lines_ = 0;                     // guarded by mu_
  int64_t synced_ = 0;                    // lines on the disk; guarded by mu_
  int64_t stored_ = 0;                    // guarded by mu_
  bool closing_ = false;                  // guarded by mu_
  bool syncerWaits_ = false;  // the syncer waits for a line (not for its interval); guarded by mu_
  std::chrono::milliseconds syncInterval_;
  std::thread syncer_;
};

// What the journal of earlier runs says, by the file's path inside the build.
struct JournalReplay {
  std::unordered_set<std::string> stored;
  std::map<std::string, MultipartProgress> multipart;  // the latest upload of each file
};

// Reads a journal; a missing one is empty.
JournalReplay replayJournal(const std::string& path);

}  // namespace orvak::upload
