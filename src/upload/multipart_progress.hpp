#pragma once
// How far a multipart file got. The caller keeps it across the attempts of one file, so that a
// later attempt continues the same multipart upload: same upload ID and key, and only the parts
// storage has not accepted yet.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace orvak::upload {

class UploadJournal;

// A part storage accepted, with the CRC-64/NVME of the bytes sent (the whole-file check combines
// them, also for parts of an earlier attempt).
struct DonePart {
  std::string eTag;
  uint64_t crc = 0;
};

struct MultipartProgress {
  std::string uploadID;  // empty: no upload started yet
  std::string key;
  int64_t totalParts = 0;
  std::map<int64_t, DonePart> parts;  // by part number
  // Where the transfer records the upload it starts and each part stored; none: nowhere. Kept
  // across a reset.
  UploadJournal* journal = nullptr;

  bool started() const { return !uploadID.empty(); }
  void reset() {
    UploadJournal* kept = journal;
    *this = MultipartProgress{};
    journal = kept;
  }
  // The numbers of the parts done, ascending.
  std::vector<int64_t> doneNumbers() const {
    std::vector<int64_t> out;
    out.reserve(parts.size());
    for (const auto& entry : parts) out.push_back(entry.first);
    return out;
  }
};

}  // namespace orvak::upload
