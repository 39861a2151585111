// The libcurl backend's exchange loop: what only a loop does (many exchanges from one thread,
// a `done` that starts the next, waking, cuts while it waits, refusals, its end). That each of
// its exchanges behaves as roundTrip's is pinned by the transport's own tests, which run
// through a loop too.

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "http/exchange_loop.hpp"
#include "http/http_transport.hpp"
#include "support/raw_server.hpp"
#include "support/test_server.hpp"

namespace orvak::http {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using testing::RawServer;

// Far longer than any step of these tests should last: a step that waits it out has missed
// what should have ended it.
constexpr auto kLongWait = seconds(60);
constexpr auto kPromptly = seconds(20);

struct Gate {
  std::atomic<bool> open{false};
  void wait() const {
    while (!open) std::this_thread::sleep_for(milliseconds(5));
  }
};

// Opens the gate when the test is done, so the server declared before it can stop.
struct OpenAtEnd {
  Gate& gate;
  ~OpenAtEnd() { gate.open = true; }
};

// Each file takes two exchanges, the second started from the `done` of the first: its upload
// parameters from the service (which name where to put it), then the PUT to storage. A few
// files are in flight at once, the next one started as one ends, all from this thread.
TEST(ExchangeLoop, ManyFilesAtOnceFromOneThreadOnConnectionsKeptForEachHost) {
  constexpr size_t kFiles = 200;
  constexpr size_t kAtOnce = 8;
  testing::TestServer service;
  service.post("/params/.*", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content("/bucket/" + req.path.substr(std::string("/params/").size()) + "/file",
                    "text/plain");
  });
  testing::TestServer storage;
  storage.put("/bucket/.*",
              [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
  service.start();
  storage.start();
  auto transport = systemTransport({});
  auto loop = transport->makeLoop(2 * kAtOnce);
  ASSERT_NE(loop, nullptr);

  auto content = [](size_t i) {  // small ones go with the head, every fifth is streamed
    return std::string(i % 5 == 0 ? 100000 + i : 100 + i, static_cast<char>('a' + i % 26));
  };
  struct File {
    HttpRequest params, put;
    int64_t sent = 0;
    int status = 0;
    std::string failure;
  };
  std::vector<File> files(kFiles);
  size_t next = 0;
  std::function<void()> startNext = [&] {
    if (next == kFiles) return;
    const size_t i = next++;
    File& f = files[i];
    f.params = {"POST", service.url() + "/params/" + std::to_string(i), {}, bytesBody("{}")};
    loop->start(f.params, [&, i](util::Result<HttpResponse> params) {
      File& f = files[i];
      if (!params) {
        f.failure = params.error().message();
        startNext();
        return;
      }
      f.put = {"PUT", storage.url() + params->body, {}, bytesBody(content(i))};
      f.put.onBodySent = [&f](int64_t n) { f.sent += n; };
      loop->start(f.put, [&, i](util::Result<HttpResponse> put) {
        File& f = files[i];
        if (put) {
          f.status = put->status;
        } else {
          f.failure = put.error().message();
        }
        startNext();
      });
    });
  };
  for (size_t i = 0; i < kAtOnce; ++i) startNext();
  while (loop->inFlight() > 0) loop->step(seconds(1));
  loop.reset();  // closes the kept connections, which the servers would wait for
  service.stop();
  storage.stop();

  std::map<std::string, std::vector<std::string>> bodies;  // by path
  for (auto& seen : storage.requests()) bodies[seen.path].push_back(std::move(seen.body));
  for (size_t i = 0; i < kFiles; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(files[i].failure, "");
    EXPECT_EQ(files[i].status, 200);
    EXPECT_EQ(files[i].sent, static_cast<int64_t>(content(i).size()));
    const auto& seen = bodies["/bucket/" + std::to_string(i) + "/file"];
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0] == content(i)) << "the body differs";
  }
  // Never more connections to a host than exchanges were in flight at once.
  EXPECT_LE(service.connectionCount(), kAtOnce);
  EXPECT_LE(storage.connectionCount(), kAtOnce);
}

// A loop's exchanges share the transport's DNS and TLS-session cache with roundTrip on other
// threads at the same time.
TEST(ExchangeLoop, ALoopAndThreadsSendThroughOneTransportAtOnce) {
  constexpr int kLooped = 100;
  constexpr int kAtOnce = 8;
  constexpr int kThreads = 2;
  constexpr int kEach = 40;
  testing::TestServer server;
  server.get("/n/.*", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.path, "text/plain");
  });
  server.start();
  auto transport = systemTransport({});
  std::atomic<int> threadAnswers{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        auto path = "/n/t" + std::to_string(t) + "-" + std::to_string(i);
        auto r = transport->roundTrip({"GET", server.url() + path, {}, nullptr});
        if (r && r->body == path) ++threadAnswers;
      }
    });
  }
  auto loop = transport->makeLoop(kAtOnce);
  std::vector<HttpRequest> requests(kLooped);
  int loopAnswers = 0;
  int next = 0;
  std::function<void()> startNext = [&] {
    if (next == kLooped) return;
    const int i = next++;
    const std::string path = "/n/loop-" + std::to_string(i);
    requests[static_cast<size_t>(i)] = {"GET", server.url() + path, {}, nullptr};
    loop->start(requests[static_cast<size_t>(i)], [&, path](util::Result<HttpResponse> r) {
      if (r && r->body == path) ++loopAnswers;
      startNext();
    });
  };
  for (int i = 0; i < kAtOnce; ++i) startNext();
  while (loop->inFlight() > 0) loop->step(seconds(1));
  for (auto& t : threads) t.join();
  loop.reset();
  transport.reset();
  EXPECT_EQ(loopAnswers, kLooped);
  EXPECT_EQ(threadAnswers.load(), kThreads * kEach);
}

TEST(ExchangeLoop, AWakeFromAnotherThreadEndsAStepAtOnce) {
  struct Case {
    const char* name;
    bool beforeTheStep;  // else while it waits
  };
  const std::vector<Case> cases = {{"while it waits", false}, {"before it began", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Gate answer;
    RawServer server([&answer](int fd) {
      RawServer::readHead(fd);
      answer.wait();
      RawServer::writeAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    });
    OpenAtEnd release{answer};
    auto transport = systemTransport({});
    auto loop = transport->makeLoop(1);
    HttpRequest request{"GET", server.url() + "/slow", {}, nullptr};
    std::optional<util::Result<HttpResponse>> result;
    loop->start(request, [&result](util::Result<HttpResponse> r) { result = std::move(r); });

    if (c.beforeTheStep) loop->wake();
    std::thread waker([&] {
      if (c.beforeTheStep) return;
      std::this_thread::sleep_for(milliseconds(200));
      loop->wake();
    });
    const auto began = Clock::now();
    loop->step(kLongWait);
    const auto took = Clock::now() - began;
    waker.join();
    EXPECT_LT(took, kPromptly);
    EXPECT_FALSE(result.has_value()) << "the exchange was not answered yet";
    EXPECT_EQ(loop->inFlight(), 1u);

    answer.open = true;  // the exchange goes on as before
    while (!result) loop->step(seconds(1));
    ASSERT_TRUE(result->has_value()) << result->error().message();
    EXPECT_EQ((*result)->body, "ok");
  }
}

TEST(ExchangeLoop, AnExchangeIsCutWhileTheLoopWaits) {
  TransportOptions options;
  options.stallWindow = milliseconds(300);
  struct Case {
    const char* name;
    bool cutStalls;  // else its flag is raised from another thread
    TransportFailure::Kind kind;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"cancelled", false, TransportFailure::Kind::Cancelled, "the transfer was interrupted"},
      {"stalled", true, TransportFailure::Kind::Stalled,
       "the transfer stalled: less than 1 KiB/s for 300ms"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Gate arrived, done;
    RawServer server([&arrived, &done](int fd) {
      RawServer::readHead(fd);
      arrived.open = true;
      done.wait();
    });
    OpenAtEnd release{done};
    auto transport = systemTransport(options);
    auto loop = transport->makeLoop(1);
    std::atomic<bool> cancelled{false};
    HttpRequest request{"GET", server.url() + "/held", {}, nullptr};
    request.cancelled = &cancelled;
    request.cutStalls = c.cutStalls;
    std::optional<util::Result<HttpResponse>> result;
    loop->start(request, [&result](util::Result<HttpResponse> r) { result = std::move(r); });
    std::thread canceller([&] {
      if (c.cutStalls) return;
      arrived.wait();
      std::this_thread::sleep_for(milliseconds(100));
      cancelled = true;
    });

    const auto began = Clock::now();
    int steps = 0;
    while (!result && steps < 3) {
      loop->step(kLongWait);
      ++steps;
    }
    const auto took = Clock::now() - began;
    canceller.join();
    ASSERT_TRUE(result.has_value());
    EXPECT_LE(steps, 2);
    EXPECT_LT(took, kPromptly);
    ASSERT_FALSE(result->has_value());
    ASSERT_NE(result->error().find<TransportFailure>(), nullptr);
    EXPECT_EQ(result->error().find<TransportFailure>()->kind, c.kind);
    EXPECT_EQ(result->error().message(), "Get \"" + server.url() + "/held\": " + c.message);
    EXPECT_EQ(loop->inFlight(), 0u);
  }
}

TEST(ExchangeLoop, ARequestRefusedBeforeSendingReportsThroughTheNextStep) {
  RawServer server([](int fd) { RawServer::readHead(fd); });
  std::atomic<bool> raised{true};
  struct Case {
    const char* name;
    std::function<void(HttpRequest&)> spoil;
    std::string message;  // after "Get \"<url>\": "
  };
  const std::vector<Case> cases = {
      {"a header that adds a line",
       [](HttpRequest& r) { r.setHeader("X-Note", "a\r\nX-Other: b"); },
       "invalid header field value for \"X-Note\""},
      {"a scheme the transport does not speak", [](HttpRequest& r) { r.url.replace(0, 4, "ftp"); },
       "unsupported protocol scheme \"ftp\""},
      {"a deadline already passed",
       [](HttpRequest& r) { r.deadline = Clock::now() - milliseconds(1); },
       "context deadline exceeded"},
      {"cancelled already", [&raised](HttpRequest& r) { r.cancelled = &raised; },
       "the transfer was interrupted"},
  };
  auto transport = systemTransport({});
  auto loop = transport->makeLoop(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpRequest request{"GET", server.url() + "/r", {}, nullptr};
    c.spoil(request);
    int calls = 0;
    std::optional<util::Result<HttpResponse>> result;
    loop->start(request, [&](util::Result<HttpResponse> r) {
      ++calls;
      result = std::move(r);
    });
    EXPECT_EQ(calls, 0) << "reported inside start()";
    EXPECT_EQ(loop->inFlight(), 1u);

    const auto began = Clock::now();
    loop->step(kLongWait);
    EXPECT_LT(Clock::now() - began, kPromptly);
    ASSERT_EQ(calls, 1);
    ASSERT_FALSE(result->has_value());
    EXPECT_EQ(result->error().message(), "Get \"" + request.url + "\": " + c.message);
    EXPECT_EQ(loop->inFlight(), 0u);
  }
  EXPECT_EQ(server.accepted(), 0);
}

TEST(ExchangeLoop, ALoopThatGoesEndsItsExchangesWithoutTheirDone) {
  Gate arrived, closed;
  RawServer server([&arrived, &closed](int fd) {
    RawServer::readHead(fd);
    arrived.open = true;
    RawServer::readHead(fd);  // returns when the client closes the connection
    closed.open = true;
  });
  auto transport = systemTransport({});
  auto loop = transport->makeLoop(1);
  HttpRequest request{"PUT", server.url() + "/object", {}, bytesBody(std::string(100, 'b'))};
  bool ran = false;
  loop->start(request, [&ran](util::Result<HttpResponse>) { ran = true; });
  const auto began = Clock::now();
  while (!arrived.open && Clock::now() - began < kPromptly) loop->step(milliseconds(50));
  ASSERT_TRUE(arrived.open);
  loop.reset();
  EXPECT_FALSE(ran);
  while (!closed.open && Clock::now() - began < kPromptly)
    std::this_thread::sleep_for(milliseconds(5));
  EXPECT_TRUE(closed.open) << "the exchange's connection was left open";
}

}  // namespace
}  // namespace orvak::http
