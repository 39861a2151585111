#include <atomic>
#include <chrono>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "logger/logger.hpp"
#include "platform/retry_policy.hpp"
#include "support/test_server.hpp"
#include "util/interruption.hpp"

namespace orvak::platform {
namespace {

using http::TransportFailure;
using ::testing::HasSubstr;

util::Result<http::HttpResponse> answer(int status, bool bodyBroken = false) {
  http::HttpResponse r;
  r.status = status;
  if (bodyBroken) r.bodyError = util::Error("connection reset");
  return r;
}

util::Result<http::HttpResponse> failed(TransportFailure::Kind kind) {
  return util::fail(
      util::Error::withDetail("Get \"u\": failed", std::make_shared<TransportFailure>(kind)));
}

TEST(RetryPolicy, WhatIsTriedAgain) {
  using K = TransportFailure::Kind;
  struct Case {
    const char* name;
    util::Result<http::HttpResponse> outcome;
    bool safe;     // retried when the call is safe to send again
    bool unacted;  // retried for a build's creation
    bool mayHaveActed;
  } cases[] = {
      {"200", answer(200), false, false, false},
      {"400", answer(400), false, false, false},
      {"401", answer(401), false, false, false},
      {"404", answer(404), false, false, false},
      {"409", answer(409), false, false, false},
      {"408", answer(408), true, false, true},
      {"429", answer(429), true, true, false},
      {"500", answer(500), true, false, true},
      {"502", answer(502), true, false, true},
      {"503", answer(503), true, true, false},
      {"504", answer(504), true, false, true},
      {"599", answer(599), true, false, true},
      {"200 whose body broke off", answer(200, true), true, false, true},
      {"no connection", failed(K::Connect), true, true, false},
      {"a time-out", failed(K::Timeout), true, false, true},
      {"a dropped connection", failed(K::Other), true, false, true},
      {"a stall", failed(K::Stalled), true, false, true},
      {"the call's deadline", failed(K::DeadlinePassed), false, false, true},
      {"an interruption", failed(K::Cancelled), false, false, true},
      {"a certificate", failed(K::Certificate), false, false, false},
      {"refused before sending", util::fail(util::Error("bad header")), false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shouldRetry(c.outcome, Replay::Safe), c.safe);
    EXPECT_EQ(shouldRetry(c.outcome, Replay::OnlyUnacted), c.unacted);
    EXPECT_EQ(mayHaveActed(c.outcome), c.mayHaveActed);
  }
}

TEST(RetryPolicy, WaitsDoubleWithJitterAndRetryAfterIsHonouredUpToAMinute) {
  using std::chrono::milliseconds;
  const RetryPolicy policy;
  for (int retry = 1; retry <= 4; ++retry) {
    milliseconds base(1000LL << (retry - 1));
    EXPECT_EQ(retryWait(policy, retry, nullptr, 0.0), base);
    EXPECT_EQ(retryWait(policy, retry, nullptr, 1.0), base + base / 10);
  }
  auto after = [](const char* value) {
    http::HttpResponse r;
    r.status = 503;
    r.headers = {{"retry-after", value}};
    return r;
  };
  struct Case {
    const char* header;  // none: no Retry-After
    int retry;
    milliseconds wait;
  } cases[] = {
      {nullptr, 1, milliseconds(1000)},
      {"7", 1, milliseconds(7000)},
      {"0", 3, milliseconds(0)},
      {"3600", 1, milliseconds(60000)},  // capped at a minute
      // A date or anything else is not a number of seconds: the policy's own wait.
      {"Wed, 21 Oct 2015 07:28:00 GMT", 2, milliseconds(2000)},
      {"-5", 2, milliseconds(2000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header ? c.header : "none");
    http::HttpResponse response = c.header ? after(c.header) : *answer(503);
    EXPECT_EQ(retryWait(policy, c.retry, &response, 0.0), c.wait);
  }
}

class SendWithRetriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server.get("/call", [this](const httplib::Request&, httplib::Response& res) {
      int n = ++calls;
      res.status = n <= failures ? failStatus : 200;
    });
    server.start();
    transport = http::systemTransport({});
  }
  util::Result<http::HttpResponse> send(const RetriedCall& call, const RetryPolicy& policy) {
    http::HttpRequest request{"GET", server.url() + "/call", {}, nullptr, call.deadline};
    request.cancelled = call.cancelled;
    return sendWithRetries(policy, call, [&] { return transport->roundTrip(request); });
  }
  RetriedCall call(logger::Logger* log = nullptr) {
    return RetriedCall{"GET", server.url() + "/call?key=secret", Replay::Safe, nullptr, {}, log};
  }
  static RetryPolicy quick() {
    RetryPolicy p;
    p.firstWait = std::chrono::milliseconds(1);
    return p;
  }

  testing::TestServer server;
  std::unique_ptr<http::HttpTransport> transport;
  std::atomic<int> calls{0};
  int failures = 0;
  int failStatus = 503;
};

TEST_F(SendWithRetriesTest, TriesUntilAnsweredOrFiveTriesWithOneWarningLine) {
  struct Case {
    int failures;
    int status;
    int tries;
    int answered;
    std::string out;
  } cases[] = {
      {0, 503, 1, 200, ""},
      {1, 503, 2, 200, "⚠️  GET /call answered after 2 tries\n"},
      {4, 502, 5, 200, "⚠️  GET /call answered after 5 tries\n"},
      {5, 500, 5, 500, "⚠️  GET /call failed after 5 tries: status 500\n"},
      {9, 429, 5, 429, "⚠️  GET /call failed after 5 tries: status 429\n"},
      {9, 404, 1, 404, ""},
  };
  auto log = logger::consoleLogger(false);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failures);
    calls = 0;
    failures = c.failures;
    failStatus = c.status;
    ::testing::internal::CaptureStdout();
    auto r = send(call(log.get()), quick());
    std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->status, c.answered);
    EXPECT_EQ(calls.load(), c.tries);
    EXPECT_EQ(out, c.out);
  }
}

TEST_F(SendWithRetriesTest, EachRetryHasADebugLine) {
  failures = 2;
  auto log = logger::consoleLogger(true);
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(send(call(log.get()), quick()).has_value());
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_THAT(out, HasSubstr("GET /call failed (status 503); trying again in "));
  EXPECT_THAT(out, HasSubstr("(try 2 of 5)\n"));
  EXPECT_THAT(out, HasSubstr("(try 3 of 5)\n"));
  EXPECT_THAT(out, ::testing::Not(HasSubstr("secret")));
}

TEST_F(SendWithRetriesTest, AnInterruptionEndsTheWaitAndADeadlineAllowsNoWaitPastIt) {
  failures = 100;
  RetryPolicy slow;  // waits of a second and more
  std::atomic<bool> stop{false};
  RetriedCall interrupted = call();
  interrupted.cancelled = &stop;
  std::thread raiser([&stop] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop = true;
  });
  auto started = std::chrono::steady_clock::now();
  auto r = send(interrupted, slow);
  auto took = std::chrono::steady_clock::now() - started;
  raiser.join();
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is(util::ErrInterrupted)) << r.error().message();
  EXPECT_LT(took, std::chrono::milliseconds(900));
  EXPECT_EQ(calls.load(), 1);

  calls = 0;
  RetriedCall bounded = call();
  bounded.deadline = http::Clock::now() + std::chrono::milliseconds(300);
  auto last = send(bounded, slow);  // the first wait (1 s) would pass the deadline
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(last->status, 503);
  EXPECT_EQ(calls.load(), 1);
}

}  // namespace
}  // namespace orvak::platform
