#pragma once
// When a part of a multipart file is tried again within one attempt, and how long to wait:
// up to five tries per part; a connection error, a time-out, 408, 429 or a 5xx answer to the
// part's PUT is tried again after 1, 2, 4 then 8 wait units, each lengthened by up to a tenth for
// jitter. Other answers fail the part at once, and so does a request for its presigned URL that
// failed after the tries every platform call has.

#include <chrono>

#include "util/error.hpp"

namespace orvak::upload {

inline constexpr int kPartTries = 5;

// What a failed try of a part ran into.
struct PartTryFailure {
  enum class Kind { Transport, Status, Other };
  Kind kind = Kind::Other;
  int status = 0;  // for Kind::Status
};

// The failure as the try's error chain tells it: a TransportFailure, an APIError status, or
// anything else (no ETag, a presigned-URL answer without a URL, a file that can't be read).
PartTryFailure classifyPartFailure(const util::Error& error);

bool partTryRetries(const PartTryFailure& failure);

// The wait after the given number of failed tries (1 to kPartTries - 1): unit × 2^(tries-1),
// lengthened by jitter × 10 % (jitter in [0, 1]).
std::chrono::milliseconds partRetryWait(int failedTries, std::chrono::milliseconds unit,
                                        double jitter);

}  // namespace orvak::upload
