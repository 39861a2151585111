#pragma once
// How a large file is cut into parts: 5 MiB parts (the storage minimum for every part but the
// last) until the file would need more than 9,999 parts, then the smallest part size that keeps
// it within 9,999.

#include <cstdint>

namespace orvak::upload {

inline constexpr int64_t kMultipartThreshold = 104'857'600;  // files above this go in parts
inline constexpr int64_t kMinPartSize = 5'242'880;
inline constexpr int64_t kMaxParts = 9'999;

struct PartPlan {
  int64_t partSize = 0;
  int64_t partCount = 0;
  int64_t lastPartSize = 0;
  // Byte range of part n (counted from 1): [offset(n), offset(n) + length(n)).
  int64_t offset(int64_t n) const { return (n - 1) * partSize; }
  int64_t length(int64_t n) const { return n == partCount ? lastPartSize : partSize; }
};

// The plan for a file of the given size; a smaller minimum part size serves tests.
PartPlan planParts(int64_t size, int64_t minPartSize = kMinPartSize);

}  // namespace orvak::upload
