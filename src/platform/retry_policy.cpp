/*
 * Sends a call through the function it is given, again and again, until an outcome is final, the
 * tries run out, or the deadline or a cancellation ends it. After each try shouldRetry judges the
 * outcome against the call's Replay mode, and retryWait picks the pause from the server's
 * Retry-After or a doubling backoff. mayHaveActed answers a separate question, whether a failed
 * call could have taken effect. Apart from a random generator per thread, nothing is kept between
 * calls.
 */
#include "platform/retry_policy.hpp"

#include <algorithm>
#include <random>
#include <thread>

#include <fmt/format.h>

#include "logger/mask.hpp"
#include "util/interruption.hpp"
#include "util/text.hpp"
#include "util/time_scale.hpp"

namespace orvak::platform {
namespace {

using http::TransportFailure;

bool retryableStatus(int status) {
  return status == 408 || status == 429 || (status >= 500 && status <= 599);
}

// Null for an answer, and for an error with no transport failure in its chain. The pointer leads
// into `outcome`, so it must not outlive it.
const TransportFailure* transportFailure(const util::Result<http::HttpResponse>& outcome) {
  return outcome ? nullptr : outcome.error().find<TransportFailure>();
}

// A call without a flag cannot be cancelled. Relaxed order is enough because only the flag's own
// value is read.
bool cancelled(const RetriedCall& call) {
  return call.cancelled != nullptr && call.cancelled->load(std::memory_order_relaxed);
}

// Sleeps `wait`, waking early when the call is cancelled; false when it was.
bool pause(const RetriedCall& call, std::chrono::milliseconds wait) {
  return util::pauseUnlessStopped(wait, [&] { return cancelled(call); });
}

// Each thread has its own engine, so concurrent calls need no lock; seeding them separately
// spreads their waits.
double random01() {
  thread_local std::minstd_rand engine(std::random_device{}());
  return std::uniform_real_distribution<double>(0.0, 1.0)(engine);
}

// "POST /cloud-builds/register-build-files": the call as its lines name it, without the query.
std::string callName(const RetriedCall& call) {
  std::string url = logger::maskURL(call.url);
  size_t scheme = url.find("://");
  size_t path = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
  std::string shown = path == std::string::npos ? "/" : url.substr(path);
  shown = shown.substr(0, shown.find('?'));
  return call.method + " " + util::terminalSafe(shown);
}

util::Error interrupted(const RetriedCall& call) {
  return util::Error::wrap(
      fmt::format("{} {}: {}", call.method, util::quote(logger::maskURL(call.url)),
                  util::ErrInterrupted.message()),
      util::ErrInterrupted);
}

}  // namespace

bool shouldRetry(const util::Result<http::HttpResponse>& outcome, Replay replay) {
  if (outcome) {
    // Tested before bodyError on purpose: a 200 whose body broke off may have been acted on, so in
    // this mode only 429 and 503 are sent again.
    if (replay == Replay::OnlyUnacted) return outcome->status == 429 || outcome->status == 503;
    // A head whose body broke off is a dropped connection.
    if (outcome->bodyError) return true;
    return retryableStatus(outcome->status);
  }
  const TransportFailure* failure = transportFailure(outcome);
  if (failure == nullptr) return false;  // refused before sending (a bad header, a bad URL)
  switch (failure->kind) {
    case TransportFailure::Kind::Connect:
      // No connection was made, so the request never arrived and repeating it suits either mode.
      return true;
    case TransportFailure::Kind::Timeout:
    case TransportFailure::Kind::Other:
    case TransportFailure::Kind::Stalled:
      // The request may have reached the server before the failure, so only a call that is safe to
      // repeat goes again.
      return replay == Replay::Safe;
    case TransportFailure::Kind::DeadlinePassed:
    case TransportFailure::Kind::Cancelled:
    case TransportFailure::Kind::Certificate:
      return false;
  }
  return false;
}

// Meant for a call that failed: an intact 2xx gives false too. A deadline or cancellation counts
// as possibly acted, since it can strike after the request went out.
bool mayHaveActed(const util::Result<http::HttpResponse>& outcome) {
  if (outcome) {
    return outcome->bodyError.has_value() ||
           (outcome->status >= 500 && outcome->status <= 599 && outcome->status != 503) ||
           outcome->status == 408;
  }
  const TransportFailure* failure = transportFailure(outcome);
  return failure != nullptr && failure->kind != TransportFailure::Kind::Connect &&
         failure->kind != TransportFailure::Kind::Certificate;
}

std::chrono::milliseconds retryWait(const RetryPolicy& policy, int retry,
                                    const http::HttpResponse* answer, double random01) {
  if (answer != nullptr) {
    std::string after = answer->header("Retry-After");
    // Nine digits at most keep stoll and the conversion to milliseconds in range. A date, or any
    // other form, falls through to the backoff.
    if (!after.empty() && after.size() <= 9 &&
        std::all_of(after.begin(), after.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return std::min<std::chrono::milliseconds>(std::chrono::seconds(std::stoll(after)),
                                                 policy.longestRetryAfter);
    }
  }
  // `retry` counts from 1 and the doubling stops at 2^20, which bounds the shift. With firstWait
  // 1000 ms, jitter 0.5, retry 3 and random01 0.5, base is 4000 ms and the result 4000 + 1000 =
  // 5000 ms.
  auto base = policy.firstWait * (int64_t{1} << std::clamp(retry - 1, 0, 20));
  return base + std::chrono::milliseconds(static_cast<int64_t>(static_cast<double>(base.count()) *
                                                               policy.jitter * random01));
}

std::string failureReason(const util::Result<http::HttpResponse>& outcome) {
  if (!outcome) return outcome.error().message();
  if (outcome->bodyError) return outcome->bodyError->message();
  return fmt::format("status {}", outcome->status);
}

util::Result<http::HttpResponse> sendWithRetries(
    const RetryPolicy& policy, const RetriedCall& call,
    const std::function<util::Result<http::HttpResponse>()>& attempt) {
  int tries = 0;
  while (true) {
    if (cancelled(call)) return util::fail(interrupted(call));
    ++tries;
    auto outcome = attempt();
    // Only a failure is replaced by the interruption; an answer that arrived despite the flag is
    // still judged below.
    if (!outcome && cancelled(call)) return util::fail(interrupted(call));
    bool again = tries < policy.tries && shouldRetry(outcome, call.replay);
    std::chrono::milliseconds wait{0};
    if (again) {
      // `tries` is also the number of the coming retry. The deadline check scales the wait just as
      // the pause does, so both mean the same length of time.
      wait = retryWait(policy, tries, outcome ? &*outcome : nullptr, random01());
      // A wait that would pass the call's deadline ends the call now.
      if (call.deadline && http::Clock::now() + util::scaledWait(wait) >= *call.deadline)
        again = false;
    }
    if (!again) {
      if (tries > 1 && call.log != nullptr) {
        bool answered =
            outcome && !outcome->bodyError && outcome->status >= 200 && outcome->status <= 299;
        if (answered) {
          call.log->warning("{} answered after {} tries", callName(call), tries);
        } else {
          call.log->warning("{} failed after {} tries: {}", callName(call), tries,
                            failureReason(outcome));
        }
      }
      // The last outcome goes back unchanged, so the caller sees the final status or error itself.
      return outcome;
    }
    if (call.log != nullptr) {
      call.log->debug("{} failed ({}); trying again in {} (try {} of {})", callName(call),
                      failureReason(outcome), util::formatDuration(wait), tries + 1, policy.tries);
    }
    if (!pause(call, util::scaledWait(wait))) return util::fail(interrupted(call));
  }
}

}  // namespace orvak::platform
