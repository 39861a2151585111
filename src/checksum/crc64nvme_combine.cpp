#include "checksum/crc64nvme_combine.hpp"

#include <array>
#include <cstddef>

namespace orvak::checksum {
namespace {

using Matrix = std::array<uint64_t, 64>;  // over GF(2): column i is the image of bit i

uint64_t times(const Matrix& m, uint64_t v) {
  uint64_t sum = 0;
  for (int i = 0; v != 0; ++i, v >>= 1) {
    if (v & 1) sum ^= m[static_cast<size_t>(i)];
  }
  return sum;
}

Matrix square(const Matrix& m) {
  Matrix out{};
  for (size_t i = 0; i < 64; ++i) out[i] = times(m, m[i]);
  return out;
}

}  // namespace

uint64_t crc64nvmeCombine(uint64_t crcA, uint64_t crcB, int64_t lengthB) {
  if (lengthB <= 0) return crcA;
  // The operator that shifts the register by one zero bit, then by 2, 4 bits...
  Matrix odd{};
  odd[0] = 0x9A6C9329AC4BC9B5ULL;
  for (size_t i = 1; i < 64; ++i) odd[i] = 1ULL << (i - 1);
  Matrix even = square(odd);  // two zero bits
  odd = square(even);         // four zero bits
  auto len = static_cast<uint64_t>(lengthB);
  do {
    even = square(odd);  // first pass: one zero byte
    if (len & 1) crcA = times(even, crcA);
    len >>= 1;
    if (len == 0) break;
    odd = square(even);
    if (len & 1) crcA = times(odd, crcA);
    len >>= 1;
  } while (len != 0);
  return crcA ^ crcB;
}

}  // namespace orvak::checksum
