/*
 * Splits a file size into equal parts, with the last one taking what remains.
 */
#include "api/multipart_plan.hpp"

#include <algorithm>

namespace orvak::api {

PartPlan planParts(int64_t size) {
  PartPlan plan;
  plan.partSize = kMinPartSize;
  // Rounded up, so that kMaxParts parts of this size cover the whole file.
  if (size > kMaxParts * kMinPartSize) plan.partSize = std::max(kMinPartSize, (size + kMaxParts - 1) / kMaxParts);
  plan.partCount = std::min(kMaxParts, (size + plan.partSize - 1) / plan.partSize);
  plan.lastPartSize = size - (plan.partCount - 1) * plan.partSize;
  return plan;
}

}  // namespace orvak::api
