// Which failed tries of a part are tried again, and the waits between them.
#include <gtest/gtest.h>

#include "http/http_transport.hpp"
#include "platform/api_error.hpp"
#include "upload/part_retry.hpp"

namespace orvak::upload {
namespace {

using std::chrono::milliseconds;

// Each case checks the verdict of classifyPartFailure and partTryRetries together, so the class
// passed between them is not pinned here.
TEST(PartRetry, WhichFailuresAreTriedAgain) {
  // The message is the same for every kind, so only the attached TransferFailure detail tells them
  // apart, and it has to be found beneath the outer message errorf adds.
  auto transport = [](http::TransportFailure::Kind kind) {
    return util::errorf("failed to upload part 3: {}",
                        util::Error::withDetail("failed to execute part upload: connection refused",
                                                std::make_shared<http::TransportFailure>(kind)));
  };
  auto answer = [](int status) {
    return util::errorf("failed to get signed URL for part 2: {}",
                        platform::makeAPIError(status, "body"));
  };
  struct Case {
    const char* name;
    util::Error error;
    bool retries;
  };
  // A passed deadline counts as worth another try here; that no try follows once the target's own
  // deadline is over is checked by the transfer tests.
  const Case cases[] = {
      {"connection refused", transport(http::TransportFailure::Kind::Connect), true},
      {"time-out", transport(http::TransportFailure::Kind::Timeout), true},
      {"deadline passed", transport(http::TransportFailure::Kind::DeadlinePassed), true},
      {"dropped connection", transport(http::TransportFailure::Kind::Other), true},
      {"500", answer(500), true},
      {"503", answer(503), true},
      {"599", answer(599), true},
      {"429", answer(429), true},
      {"408", answer(408), true},
      {"400", answer(400), false},
      {"403", answer(403), false},
      {"404", answer(404), false},
      {"409", answer(409), false},
      {"no ETag", util::Error("no ETag in response headers"), false},
      {"no URL",
       util::errorf("failed: {}", util::Error("no URL in signed URL response for part 1")), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(partTryRetries(classifyPartFailure(c.error)), c.retries) << c.name;
  }
}

// The wait is the unit doubled for each failed try after the first, plus a tenth of that times the
// jitter: after 4 tries with jitter 1.0, 1000 ms becomes 8000, then 8800.
TEST(PartRetry, WaitsDoubleFromTheUnitWithATenthOfJitterAtMost) {
  struct Case {
    int failedTries;
    // Passed in rather than drawn inside the function, so the expected waits can be exact.
    double jitter;
    milliseconds wait;
  };
  const Case cases[] = {
      {1, 0.0, milliseconds(1000)}, {2, 0.0, milliseconds(2000)}, {3, 0.0, milliseconds(4000)},
      {4, 0.0, milliseconds(8000)}, {1, 1.0, milliseconds(1100)}, {4, 1.0, milliseconds(8800)},
      {2, 0.5, milliseconds(2100)}, {9, 0.0, milliseconds(8000)},  // never beyond the fourth wait
      {0, 0.0, milliseconds(1000)}, {3, 7.0, milliseconds(4400)},  // jitter held to [0, 1]
  };
  for (const auto& c : cases) {
    EXPECT_EQ(partRetryWait(c.failedTries, milliseconds(1000), c.jitter), c.wait)
        << c.failedTries << " tries, jitter " << c.jitter;
  }
  EXPECT_EQ(partRetryWait(3, milliseconds(10), 0.0),
            milliseconds(40));  // the unit scales every wait
  // Five tries have four waits between them, which is why the doubling stops at the fourth; a
  // different count puts the capped case above in question.
  EXPECT_EQ(kPartTries, 5);
}

}  // namespace
}  // namespace orvak::upload
