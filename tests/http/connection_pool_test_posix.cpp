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

// A thread is handed back the connection it used last, not the one another thread put back
// after it (the handle's buffers stay with the thread that allocated them); a thread that has
// none takes the most recently used.
TEST(ConnectionPool, AThreadGetsBackTheConnectionItUsedLast) {
  AnswerRound both(2);
  std::mutex mu;
  std::condition_variable cv;
  int step = 0;  // guarded by mu: 1 the first thread is back, 2 a new thread asked too
  auto reach = [&](int s) {
    {
      std::lock_guard lock(mu);
      step = s;
    }
    cv.notify_all();
  };
  auto await = [&](int s) {
    std::unique_lock lock(mu);
    cv.wait_for(lock, std::chrono::seconds(20), [&] { return step >= s; });
  };
  testing::TestServer server;
  auto port = [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(std::to_string(req.remote_port), "text/plain");
  };
  server.get("/first", [&](const httplib::Request& req, httplib::Response& res) {
    both.arriveAndWait();  // two connections at once
    port(req, res);
  });
  server.get("/second", [&](const httplib::Request& req, httplib::Response& res) {
    both.arriveAndWait();
    await(1);  // this connection comes back after the first thread's
    port(req, res);
  });
  server.get("/again", port);
  server.start();
  auto transport = systemTransport({});
  auto ask = [&](const std::string& path) {
    auto r = transport->roundTrip({"GET", server.url() + path, {}, nullptr});
    return r ? r->body : "failed: " + r.error().message();
  };
  std::string first, firstAgain, second, newThread;
  std::thread a([&] {
    first = ask("/first");
    reach(1);
    await(2);
    firstAgain = ask("/again");
  });
  std::thread b([&] {
    second = ask("/second");
    std::thread([&] { newThread = ask("/again"); }).join();
    reach(2);
  });
  a.join();
  b.join();
  transport.reset();
  server.stop();
  ASSERT_NE(first, second);
  EXPECT_EQ(newThread, second) << "a thread without a connection of its own takes the newest";
  EXPECT_EQ(firstAgain, first) << "the first thread was handed another thread's connection";
  EXPECT_EQ(server.connectionCount(), 2u);
}

}  // namespace
}  // namespace orvak::http
