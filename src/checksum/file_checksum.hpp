#pragma once
// The CRC-64/NVME of a whole file, as the scan registers it.

#include <cstdint>
#include <string>

#include "util/error.hpp"

namespace orvak::checksum {

struct FileChecksum {
  uint64_t crc = 0;
  int64_t bytes = 0;  // the bytes read: the size of the content that will be sent
};

// Below this size a second thread costs more than it saves.
inline constexpr int64_t kRangedChecksumFrom = 64LL << 20;

// Reads the file once, in 1 MiB reads. A file of `rangedFrom` bytes or more is read in a few
// ranges at once, one thread each, and the ranges' checksums combined: the checksum then costs
// about what reading the file costs, not reading plus checksumming one after the other. A file
// that changes while it is read is read again from the start, in one piece.
util::Result<FileChecksum> checksumFile(const std::string& path,
                                        int64_t rangedFrom = kRangedChecksumFrom);

}  // namespace orvak::checksum
