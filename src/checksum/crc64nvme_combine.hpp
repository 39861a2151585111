#pragma once

#include <cstdint>

namespace orvak::checksum {

// The CRC-64/NVME of A followed by B, from the CRC of A, the CRC of B and the length of B; so
// the checksums of the parts of a file, sent in any order, give the file's checksum.
uint64_t crc64nvmeCombine(uint64_t crcA, uint64_t crcB, int64_t lengthB);

}  // namespace orvak::checksum
