#pragma once
// CRC-64/NVME, the checksum the cloud-builds service keeps for every file of a build: the
// reflected CRC-64 with polynomial 0xAD93D23594C93659 (0x9A6C9329AC4BC9B5 bit-reversed),
// initial value all ones and final xor all ones. Check value: "123456789" -> 0xAE8B14860A799888.
//
// Every function below is a zlib-style running CRC: pass 0 for the first chunk and the previous
// result for the next, so crc64nvme(crc64nvme(0, a), b) == crc64nvme(0, a + b). The empty
// input leaves the value unchanged (0 for no data at all). All are safe to call from any
// number of threads.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace orvak::checksum {

// The byte-at-a-time table: entry i is the CRC register after shifting the byte i through it.
std::array<uint64_t, 256> makeCRC64NVMETable();

// One byte per step through the table; the definition the faster versions are checked against.
uint64_t crc64nvmeReference(uint64_t crc, const void* data, size_t len);

// Portable slicing-by-8: eight table lookups per 8 bytes.
uint64_t crc64nvmeSlicing(uint64_t crc, const void* data, size_t len);

// Carry-less multiplication folding (PCLMULQDQ) with a Barrett reduction; runs near memory
// speed. Call it only when crc64nvmeFoldingSupported() is true.
uint64_t crc64nvmeFolding(uint64_t crc, const void* data, size_t len);

// True when this CPU has the instructions crc64nvmeFolding needs (always false off x86).
bool crc64nvmeFoldingSupported();

// The fastest version this CPU runs.
uint64_t crc64nvme(uint64_t crc, const void* data, size_t len);

// The checksum text the service expects: the value as 8 bytes, most significant first, in
// standard Base64 with padding (always 12 characters), e.g. "BeXKuz/B+us=" for "abc".
std::string crc64nvmeBase64(uint64_t crc);

}  // namespace orvak::checksum
