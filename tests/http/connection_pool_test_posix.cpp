// The libcurl backend's pool of connections (WinHTTP keeps its own).

#include <barrier>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "http/http_transport.hpp"
#include "support/test_server.hpp"

namespace orvak::http {
namespace {

// Holds every answer until `size` requests are waiting, so that many exchanges run at once.
class AnswerRound {
 public:
  explicit AnswerRound(int size) : size_(size) {}
  void arriveAndWait() {
    std::unique_lock lock(mu_);
    const int round = arrived_++ / size_;
    if (arrived_ % size_ == 0) {
      cv_.notify_all();
      return;
    }
    // (The limit only keeps a failing test from hanging.)
    cv_.wait_for(lock, std::chrono::seconds(20), [&] { return arrived_ >= (round + 1) * size_; });
  }

 private:
  const int size_;
  std::mutex mu_;
  std::condition_variable cv_;
  int arrived_ = 0;  // guarded by mu_
};

TEST(ConnectionPool, KeepsTheIdleConnectionsItMayAndReusesThem) {
  // More workers than the idle connections kept; each round, all of them wait for their answers
  // at once and then come back together for the next exchange.
  constexpr int kWorkers = 16;
  constexpr int kRounds = 3;
  TransportOptions options;
  ASSERT_LT(options.maxIdleConnections, static_cast<size_t>(kWorkers));
  AnswerRound answers(kWorkers);
  testing::TestServer server;
  server.get("/s3/params", [&answers](const httplib::Request&, httplib::Response& res) {
    answers.arriveAndWait();
    res.set_content("{}", "application/json");
  });
  server.start();
  auto transport = systemTransport(options);

  std::barrier roundDone(kWorkers);
  std::vector<std::thread> workers;
  std::vector<int> statuses(kWorkers * kRounds, 0);
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&, w] {
      for (int r = 0; r < kRounds; ++r) {
        auto answer = transport->roundTrip({"GET", server.url() + "/s3/params", {}, nullptr});
        if (answer) statuses[static_cast<size_t>(r * kWorkers + w)] = answer->status;
        roundDone.arrive_and_wait();  // every connection is back in the pool
      }
    });
  }
  for (auto& t : workers) t.join();

  for (int status : statuses) EXPECT_EQ(status, 200);
  // One connection per worker in the first round; after each round the pool keeps its limit of
  // idle connections, which the next round reuses, and the workers beyond it connect again.
  const size_t kept = options.maxIdleConnections;
  EXPECT_EQ(server.connectionCount(), kWorkers + (kRounds - 1) * (kWorkers - kept));
}

}  // namespace
}  // namespace orvak::http
