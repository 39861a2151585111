#pragma once
// Client options for tests: the platform's retry policy with waits of a millisecond (its tries
// and its choice of what to try again unchanged), or a single try, for tests of the upload
// engine's own retries, which must see each failure the server answers.

#include <chrono>

#include "platform/client.hpp"

namespace orvak::testing {

inline platform::ClientOptions quickRetries() {
  platform::ClientOptions options;
  options.retry.firstWait = std::chrono::milliseconds(1);
  options.retry.longestRetryAfter = std::chrono::milliseconds(5);
  return options;
}

inline platform::ClientOptions singleTry() {
  platform::ClientOptions options;
  options.retry.tries = 1;
  return options;
}

}  // namespace orvak::testing
