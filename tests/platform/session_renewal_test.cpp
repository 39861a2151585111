#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "logger/logger.hpp"
#include "platform/client.hpp"
#include "support/client_options.hpp"
#include "support/gate.hpp"
#include "support/settings_guard.hpp"
#include "support/test_server.hpp"
#include "util/interruption.hpp"

namespace orvak::platform {
namespace {

const std::string kRenewingAccessToken = "access-token-0123456789";

// A platform whose exchange hands out a new session token each time and whose endpoint takes
// only the latest one: expire() ends it, as a platform does when its lifetime is over.
class SessionRenewalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server.get("/api/v3/authentication/cli",
               [this](const httplib::Request& req, httplib::Response& res) {
                 if (req.get_header_value("Authorization") != "Bearer " + kRenewingAccessToken ||
                     refuseExchanges) {
                   res.status = 401;
                   res.set_content("revoked", "text/plain");
                   return;
                 }
                 std::lock_guard lock(mu);
                 current = "session-" + std::to_string(++exchanges) + "-abcdefghijkl";
                 res.set_content(R"({"sessionToken":")" + current + R"("})", "application/json");
               });
    server.get("/cloud-builds/call", [this](const httplib::Request& req, httplib::Response& res) {
      if (hold) gate.wait();
      if (unavailable.load() > 0) {
        --unavailable;
        res.status = 503;
        return;
      }
      std::lock_guard lock(mu);
      if (alwaysRefuse || req.get_header_value("Authorization") != "Bearer " + current) {
        res.status = 401;
        res.set_content("session expired", "text/plain");
        return;
      }
      res.set_content(req.get_header_value("Authorization"), "text/plain");
    });
    server.start();
  }
  // A call cut while its answer was held leaves its handler running: the server's handlers
  // end before the members they read go.
  void TearDown() override {
    gate.open();
    server.stop();
  }
  std::shared_ptr<Client> client() {
    return std::make_shared<Client>(std::make_shared<config::Config>(config::Config{
                                        kRenewingAccessToken, "production",
                                        server.url() + "/api/v3", server.url() + "/cloud-builds"}),
                                    logger::consoleLogger(false), testing::quickRetries());
  }
  void expire() {
    std::lock_guard lock(mu);
    current = "expired";
  }

  testing::SettingsGuard settings;
  testing::TestServer server;
  testing::Gate gate;
  std::mutex mu;
  std::string current;  // guarded by mu
  int exchanges = 0;    // guarded by mu
  std::atomic<bool> alwaysRefuse{false};
  std::atomic<bool> refuseExchanges{false};
  std::atomic<bool> hold{false};
  std::atomic<int> unavailable{0};  // answers 503 to this many calls
};

// A call whose first try was sent elsewhere (an exchange loop) goes on from that try: the retry
// policy and the renewal count it as their own, so nothing is sent once more than the call
// itself would send.
TEST_F(SessionRenewalTest, ACallGoesOnFromAFirstTrySentElsewhere) {
  auto c = client();
  ASSERT_EQ(c->makeCloudBuildsRequest("GET", "/call")->status, 200);
  struct Case {
    const char* name;
    bool expired;
    int unavailable;
    size_t sent;  // calls that reach the endpoint, the first try's included
    int exchanges;
  } cases[] = {
      {"the first try answered", false, 0, 1, 1},
      {"the session expired", true, 0, 2, 2},
      {"the service was unavailable once", false, 1, 2, 2},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    server.clearRequests();
    if (k.expired) expire();
    unavailable = k.unavailable;
    auto prepared = c->prepareCloudBuildsCall("/call", nullptr);
    ASSERT_TRUE(prepared.has_value()) << prepared.error().message();
    auto first = c->httpClient().roundTrip(prepared->request);
    EXPECT_EQ(Client::endsCall(first), !k.expired && k.unavailable == 0);
    auto response = c->sendPrepared(*prepared, std::move(first));
    ASSERT_TRUE(response.has_value()) << response.error().message();
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, "Bearer ***");  // the answer is masked as the call's own
    EXPECT_EQ(server.requestsTo("/cloud-builds/call").size(), k.sent);
    EXPECT_EQ(exchanges, k.exchanges);
  }
}

TEST_F(SessionRenewalTest, A401RenewsTheSessionOnceAndSendsTheRequestAgain) {
  auto c = client();
  ASSERT_EQ(c->makeCloudBuildsRequest("GET", "/call")->status, 200);
  expire();
  auto renewed = c->makeCloudBuildsRequest("GET", "/call");
  ASSERT_TRUE(renewed.has_value());
  EXPECT_EQ(renewed->status, 200);
  EXPECT_EQ(exchanges, 2);
  auto sent = server.requestsTo("/cloud-builds/call");
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[2].header("Authorization"), "Bearer session-2-abcdefghijkl");
  // The answer echoes the session token; the client masks it where the answer arrives.
  EXPECT_EQ(renewed->body, "Bearer ***");

  // A second 401 in a row is the answer: one more exchange, no third sending.
  server.clearRequests();
  alwaysRefuse = true;
  auto refused = c->makeCloudBuildsRequest("GET", "/call");
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->status, 401);
  EXPECT_EQ(exchanges, 3);
  EXPECT_EQ(server.requestsTo("/cloud-builds/call").size(), 2u);
}

TEST_F(SessionRenewalTest, ThreadsMeetingTheSameExpiryShareOneRenewal) {
  auto c = client();
  ASSERT_EQ(c->makeCloudBuildsRequest("GET", "/call")->status, 200);
  expire();
  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 16; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 5; ++i) {
        auto r = c->makeCloudBuildsRequest("GET", "/call");
        if (r && r->status == 200) ++ok;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok, 80);
  EXPECT_EQ(exchanges, 2);
}

TEST_F(SessionRenewalTest, ARenewalTheAccessTokenNoLongerGetsIsFinal) {
  auto c = client();
  ASSERT_EQ(c->makeCloudBuildsRequest("GET", "/call")->status, 200);
  expire();
  refuseExchanges = true;
  auto r = c->makeCloudBuildsRequest("GET", "/call");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(),
            "failed to renew the session: authentication failed with status 401: revoked");
  EXPECT_NE(r.error().find<SessionRefused>(), nullptr);
}

TEST_F(SessionRenewalTest, AnInterruptionCutsACallInFlight) {
#ifdef _WIN32
  // Under Wine, WinHTTP waits out a call on a kept-alive connection that the watchdog cuts; a
  // fresh connection is cut (HttpTransport.ARaisedCancellationFlagCutsTheExchange).
  GTEST_SKIP() << "a cut call on a kept-alive connection is waited out under Wine";
#endif
  auto c = client();
  ASSERT_EQ(c->makeCloudBuildsRequest("GET", "/call")->status, 200);
  std::atomic<bool> stop{false};
  c->setInterruption(&stop);
  hold = true;
  std::thread raiser([&stop] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop = true;
  });
  auto started = std::chrono::steady_clock::now();
  auto r = c->makeCloudBuildsRequest("GET", "/call");
  auto took = std::chrono::steady_clock::now() - started;
  raiser.join();
  gate.open();
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is(util::ErrInterrupted)) << r.error().message();
  EXPECT_LT(took, std::chrono::seconds(3));
  // A call that must still go out after the interruption (the mark of an interrupted build).
  hold = false;
  auto sent = c->makeCloudBuildsRequest("GET", "/call", nullptr, nullptr, {.cancellable = false});
  ASSERT_TRUE(sent.has_value());
  EXPECT_EQ(sent->status, 200);
}

}  // namespace
}  // namespace orvak::platform
