/*
 * Computes a running CRC-64 from lookup tables built at compile time, and picks the folding or the
 * slicing version at run time. The two table-driven versions invert the value on entry and again
 * on exit, so a finished result can be passed back in as the start of the next chunk. The Base64
 * step is separate and takes the final value.
 */
#include "checksum/crc64nvme.hpp"

namespace orvak::checksum {
namespace {

constexpr uint64_t kReflectedPoly = 0x9A6C9329AC4BC9B5ULL;

constexpr std::array<uint64_t, 256> buildTable() {
  std::array<uint64_t, 256> table{};
  for (uint64_t i = 0; i < 256; ++i) {
    uint64_t c = i;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ kReflectedPoly : c >> 1;
    table[i] = c;
  }
  return table;
}

// kSlices[k][b]: the register after byte b is followed by k zero bytes, so eight bytes are
// folded in with eight independent lookups.
using SliceTables = std::array<std::array<uint64_t, 256>, 8>;

constexpr SliceTables buildSliceTables() {
  SliceTables t{};
  t[0] = buildTable();
  for (size_t k = 1; k < t.size(); ++k) {
    // One more zero byte is one more byte step with input 0: shift out the low byte and fold its
    // table entry back in. Row k therefore needs row k - 1 finished.
    for (size_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  }
  return t;
}

constexpr SliceTables kSlices = buildSliceTables();
constexpr const std::array<uint64_t, 256>& kTable = kSlices[0];

// 128 has only bit 7 set; seven shifts bring it to bit 0, and the eighth shifts it out and leaves
// the polynomial alone.
static_assert(kTable[128] == kReflectedPoly);

// Building the value byte by byte gives the same result on any host byte order and needs no
// alignment of p.
inline uint64_t loadLittleEndian64(const unsigned char* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

using CRCFunc = uint64_t (*)(uint64_t, const void*, size_t);

CRCFunc chooseFastest() {
  return crc64nvmeFoldingSupported() ? crc64nvmeFolding : crc64nvmeSlicing;
}

}  // namespace

std::array<uint64_t, 256> makeCRC64NVMETable() {
  return buildTable();
}

uint64_t crc64nvmeReference(uint64_t crc, const void* data, size_t len) {
  const auto* p = static_cast<const unsigned char*>(data);
  uint64_t c = ~crc;
  for (size_t i = 0; i < len; ++i) c = (c >> 8) ^ kTable[(p[i] ^ c) & 0xFF];
  return ~c;
}

uint64_t crc64nvmeSlicing(uint64_t crc, const void* data, size_t len) {
  const auto* p = static_cast<const unsigned char*>(data);
  uint64_t c = ~crc;
  for (; len >= 8; p += 8, len -= 8) {
    c ^= loadLittleEndian64(p);
    // The low byte came first in the data and has seven bytes after it in this block, hence table
    // 7; the top byte has none and uses table 0.
    c = kSlices[7][c & 0xFF] ^ kSlices[6][(c >> 8) & 0xFF] ^ kSlices[5][(c >> 16) & 0xFF] ^
        kSlices[4][(c >> 24) & 0xFF] ^ kSlices[3][(c >> 32) & 0xFF] ^ kSlices[2][(c >> 40) & 0xFF] ^
        kSlices[1][(c >> 48) & 0xFF] ^ kSlices[0][c >> 56];
  }
  for (; len > 0; ++p, --len) c = (c >> 8) ^ kTable[(*p ^ c) & 0xFF];
  return ~c;
}

uint64_t crc64nvme(uint64_t crc, const void* data, size_t len) {
  // Chosen once, on the first call; the language makes this initialization thread-safe.
  static const CRCFunc fastest = chooseFastest();
  return fastest(crc, data, len);
}

std::string crc64nvmeBase64(uint64_t crc) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  unsigned char bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(crc >> (56 - 8 * i));
  std::string out;
  out.reserve(12);
  // Two full groups of three bytes, then the last two bytes with one "=" of padding.
  for (int i = 0; i < 8; i += 3) {
    uint32_t group = uint32_t{bytes[i]} << 16 | uint32_t{bytes[i + 1]} << 8;
    // In the last round i is 6, so bytes[8] would lie past the array; the group's low bits stay
    // zero.
    if (i + 2 < 8) group |= bytes[i + 2];
    out += kAlphabet[(group >> 18) & 0x3F];
    out += kAlphabet[(group >> 12) & 0x3F];
    out += kAlphabet[(group >> 6) & 0x3F];
    out += i + 2 < 8 ? kAlphabet[group & 0x3F] : '=';
  }
  return out;
}

}  // namespace orvak::checksum
