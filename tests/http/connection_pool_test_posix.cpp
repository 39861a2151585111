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

// Each round, every worker sends one exchange to the cloud-builds service and then one to
// storage (two servers, two origins), all of them waiting for their answers at once, and then
// they come back together for the next round.
TEST(ConnectionPool, KeepsItsBoundOfIdleConnectionsPerHostAndReusesThem) {
  constexpr size_t kWorkers = 16;
  constexpr size_t kRounds = 3;
  struct Case {
    const char* what;
    size_t perHost;      // idle connections kept per origin
    size_t connections;  // that each server accepts over the rounds
  };
  const Case cases[] = {
      // One idle connection per worker and host: the first round's connections serve every
      // round, none handed to the other host.
      {"as many as the workers", kWorkers, kWorkers},
      // Fewer: each round reuses what each host kept and connects the rest anew.
      {"fewer than the workers", 4, kWorkers + (kRounds - 1) * (kWorkers - 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AnswerRound serviceAnswers(kWorkers);
    AnswerRound storageAnswers(kWorkers);
    testing::TestServer service;
    service.get("/s3/params", [&](const httplib::Request&, httplib::Response& res) {
      serviceAnswers.arriveAndWait();
      res.set_content("{}", "application/json");
    });
    testing::TestServer storage;
    storage.put("/bucket/file", [&](const httplib::Request&, httplib::Response& res) {
      storageAnswers.arriveAndWait();
      res.status = 200;
    });
    service.start();
    storage.start();
    TransportOptions options;
    options.maxIdleConnectionsPerHost = c.perHost;
    auto transport = systemTransport(options);

    std::barrier roundDone(static_cast<std::ptrdiff_t>(kWorkers));
    std::vector<std::thread> workers;
    std::vector<int> statuses(kWorkers * kRounds * 2, 0);
    for (size_t w = 0; w < kWorkers; ++w) {
      workers.emplace_back([&, w] {
        for (size_t r = 0; r < kRounds; ++r) {
          auto params = transport->roundTrip({"GET", service.url() + "/s3/params", {}, nullptr});
          if (params) statuses[(r * kWorkers + w) * 2] = params->status;
          auto put =
              transport->roundTrip({"PUT", storage.url() + "/bucket/file", {}, bytesBody("body")});
          if (put) statuses[(r * kWorkers + w) * 2 + 1] = put->status;
          roundDone.arrive_and_wait();  // every connection is back in the pool
        }
      });
    }
    for (auto& t : workers) t.join();
    transport.reset();  // closes the idle connections, which the servers would wait for
    service.stop();
    storage.stop();

    for (int status : statuses) EXPECT_EQ(status, 200);
    EXPECT_EQ(service.connectionCount(), c.connections);
    EXPECT_EQ(storage.connectionCount(), c.connections);
  }
}

}  // namespace
}  // namespace orvak::http
