#pragma once
// How far a multipart file got. The caller keeps it across the attempts of one file, so that a
// later attempt continues the same multipart upload: same upload ID and key, and only the parts
// storage has not accepted yet.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace orvak::upload {

// A part storage accepted, with the CRC-64/NVME of the bytes sent (the whole-file check combines
// them, also for parts of an earlier attempt).
struct DonePart {
  std::string ETag;
  uint64_t CRC = 0;
};

struct MultipartProgress {
  std::string UploadID;  // empty: no upload started yet
  std::string Key;
  int64_t TotalParts = 0;
  std::map<int64_t, DonePart> Parts;  // by part number

  bool started() const { return !UploadID.empty(); }
  void reset() { *this = MultipartProgress{}; }
  // The numbers of the parts done, ascending.
  std::vector<int64_t> doneNumbers() const {
    std::vector<int64_t> out;
    out.reserve(Parts.size());
    for (const auto& entry : Parts) out.push_back(entry.first);
    return out;
  }
};

}  // namespace orvak::upload
