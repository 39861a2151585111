/*
 * Sorts a failed try by what its error chain holds, decides from that whether another try may
 * help, and computes the growing pause before it, as transferPart's loop needs them.
 */
#include "upload/part_retry.hpp"

#include <algorithm>

#include "http/http_transport.hpp"
#include "platform/api_error.hpp"

namespace orvak::upload {

PartTryFailure classifyPartFailure(const util::Error& error) {
  if (error.find<http::TransportFailure>() != nullptr) return {PartTryFailure::Kind::Transport, 0};
  if (const auto* answer = error.find<platform::APIError>())
    return {PartTryFailure::Kind::Status, answer->statusCode};
  return {};
}

bool partTryRetries(const PartTryFailure& failure) {
  switch (failure.kind) {
    case PartTryFailure::Kind::Transport:
      return true;
    case PartTryFailure::Kind::Status:
      return failure.status >= 500 || failure.status == 408 || failure.status == 429;
    case PartTryFailure::Kind::Other:
      return false;
  }
  return false;
}

std::chrono::milliseconds partRetryWait(int failedTries, std::chrono::milliseconds unit,
                                        double jitter) {
  int doublings = std::clamp(failedTries, 1, kPartTries - 1) - 1;
  auto base = unit * (int64_t{1} << doublings);
  // With a unit of 1000 ms, three failed tries and jitter 0.5, two doublings give 4000 ms and half
  // of a tenth adds 200, so the wait is 4200 ms.
  double extra = static_cast<double>(base.count()) * std::clamp(jitter, 0.0, 1.0) / 10.0;
  return base + std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(extra));
}

}  // namespace orvak::upload
