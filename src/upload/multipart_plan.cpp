/*
 * Turns a file's size into its part plan, rounding divisions up.
 */
#include "upload/multipart_plan.hpp"

#include <algorithm>

namespace orvak::upload {

PartPlan planParts(int64_t size, int64_t minPartSize) {
  PartPlan plan;
  plan.partSize = minPartSize;
  if (size > kMaxParts * minPartSize)
    plan.partSize = std::max(minPartSize, (size + kMaxParts - 1) / kMaxParts);
  plan.partCount = std::min(kMaxParts, (size + plan.partSize - 1) / plan.partSize);
  // At the default minimum, 12,000,000 bytes make 3 parts, the last 1,514,240 bytes.
  plan.lastPartSize = size - (plan.partCount - 1) * plan.partSize;
  return plan;
}

}  // namespace orvak::upload
