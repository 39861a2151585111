#pragma once
// The one retry policy of every platform call (the session exchange, the builds API and the
// cloud-builds service): a connection failure, a time-out, 408, 429 or a 5xx is tried again
// after 1 s, 2 s, 4 s and 8 s (each up to a tenth longer, at random; a Retry-After of up to
// 60 s is waited instead), five tries in all; any other status is final at once. A call that
// may have acted although no answer came (a build's creation) is tried again only where the
// platform certainly did not act: 429, 503, or no connection made.

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "http/http_transport.hpp"
#include "logger/logger.hpp"
#include "util/error.hpp"

namespace orvak::platform {

// Whether sending a call again is safe when its first sending got no answer that says it was
// refused.
enum class Replay {
  Safe,         // the call does the same however often it arrives
  OnlyUnacted,  // the call creates something: only again where it certainly did not act
};

struct RetryPolicy {
  int tries = 5;
  std::chrono::milliseconds firstWait{1000};  // doubled after every try
  std::chrono::milliseconds longestRetryAfter{std::chrono::seconds(60)};
  double jitter = 0.1;  // each computed wait is lengthened by up to this share
};

// Whether the outcome of one try calls for another (given tries are left).
bool shouldRetry(const util::Result<http::HttpResponse>& outcome, Replay replay);

// Whether the outcome leaves it open that a call of Replay::OnlyUnacted acted: no answer, or a
// server error other than 503 (a build may have been created).
bool mayHaveActed(const util::Result<http::HttpResponse>& outcome);

// The wait before retry `retry` (1 for the second try): the answer's Retry-After in seconds
// when it has one (capped at the policy's longest), else firstWait * 2^(retry-1) lengthened by
// `random01` (0 to 1) times the jitter.
std::chrono::milliseconds retryWait(const RetryPolicy& policy, int retry,
                                    const http::HttpResponse* answer, double random01);

// One platform call under the policy.
struct RetriedCall {
  std::string method;
  std::string url;  // for lines only; masked there
  Replay replay = Replay::Safe;
  // The call ends (and a wait between tries is cut short) when this is set: an interruption.
  const std::atomic<bool>* cancelled = nullptr;
  // No try starts, and no wait runs, past this point.
  std::optional<http::Clock::time_point> deadline;
  logger::Logger* log = nullptr;  // the retry lines; none: no lines
};

// Sends `attempt` until its outcome is final or the tries run out, and returns the last
// outcome. Each retry gets a debug line; a call that needed more than one try gets one warning
// line. An interruption during a wait ends the call with an error wrapping util::ErrInterrupted.
util::Result<http::HttpResponse> sendWithRetries(
    const RetryPolicy& policy, const RetriedCall& call,
    const std::function<util::Result<http::HttpResponse>()>& attempt);

// The reason a try failed, for the retry lines: "status 503" or the transport's error.
std::string failureReason(const util::Result<http::HttpResponse>& outcome);

}  // namespace orvak::platform
