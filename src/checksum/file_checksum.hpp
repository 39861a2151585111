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

// Reads the file once, in 1 MiB reads. A large file is read in a few ranges at once, one thread
// each, and the ranges' checksums combined: the checksum then costs about what reading the file
// costs, not reading plus checksumming one after the other. A file that changes while it is read
// is read again from the start, in one piece.
util::Result<FileChecksum> checksumFile(const std::string& path);

}  // namespace orvak::checksum
