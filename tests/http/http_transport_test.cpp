#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "http/http_transport.hpp"
#include "http/stall_watch.hpp"
#include "support/loop_transport.hpp"
#include "support/raw_server.hpp"
#include "support/test_server.hpp"

// (A namespace of their own: the fixture, named as the suite, would hide the transport from
// other tests compiled in the same batch.)
namespace orvak::http::transport_test {
namespace {

using ::testing::HasSubstr;
using testing::RawServer;

using Flag = std::shared_ptr<std::atomic<bool>>;

Flag newFlag() {
  return std::make_shared<std::atomic<bool>>(false);
}

// Raises the flag on which a server's connections wait when the test is done with them, so the
// server (declared before it) can stop.
struct Release {
  Flag flag;
  ~Release() { *flag = true; }
};

void waitFor(const Flag& flag) {
  while (!*flag) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// How a test's exchanges are sent: each alone with roundTrip, or through an exchange loop,
// whose exchanges must behave the same.
enum class Sending { RoundTrip, Loop };

class HttpTransport : public ::testing::TestWithParam<Sending> {
 protected:
  std::unique_ptr<http::HttpTransport> makeTransport(const TransportOptions& options) const {
    auto system = systemTransport(options);
    if (GetParam() == Sending::RoundTrip) return system;
    auto looped = std::make_unique<testing::LoopTransport>(std::move(system));
    EXPECT_TRUE(looped->hasLoop());
    return looped;
  }
};

#ifdef _WIN32
const auto kSendings = ::testing::Values(Sending::RoundTrip);  // WinHTTP offers no loop
#else
const auto kSendings = ::testing::Values(Sending::RoundTrip, Sending::Loop);
#endif
INSTANTIATE_TEST_SUITE_P(, HttpTransport, kSendings, [](const auto& info) {
  return info.param == Sending::RoundTrip ? "roundTrip" : "loop";
});

HttpRequest putRequest(const std::string& url, std::string body) {
  HttpRequest request{"PUT", url, {}, bytesBody(std::move(body)), std::nullopt};
  request.setHeader("Content-Type", "application/octet-stream");
  return request;
}

TEST_P(HttpTransport, ReportsEachBodyByteSentAndTakesBackATryThatIsSentAgain) {
  // The second request reuses the first one's connection, which the server closes after taking
  // the body without answering: the body goes again on a fresh connection. A streamed body's
  // bytes are reported as they go, and the first try's taken back; a small one, sent from
  // memory with the head, is reported once, as sent by the try that was answered.
  struct Case {
    const char* name;
    size_t size;
    bool streamed;
  };
#ifdef _WIN32
  constexpr bool kSmallStreamed = true;  // WinHTTP streams every body
#else
  constexpr bool kSmallStreamed = false;
#endif
  const std::vector<Case> cases = {{"small, with the head", 1000, kSmallStreamed},
                                   {"streamed", 100 * 1024, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<int> connections{0};
    // Bodies end in a blank line, so reading one "head" more reads a PUT's body.
    RawServer server([&connections](int fd) {
      int n = ++connections;
      if (RawServer::readHead(fd).starts_with("PUT")) RawServer::readHead(fd);
      RawServer::writeAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
      if (n == 1) {  // the PUT comes on this connection next: taken whole, never answered
        RawServer::readHead(fd);
        RawServer::readHead(fd);
      }
    });
    auto transport = makeTransport({});
    auto first =
        transport->roundTrip(HttpRequest{"GET", server.url() + "/warm", {}, nullptr, std::nullopt});
    ASSERT_TRUE(first.has_value()) << first.error().message();

    std::vector<int64_t> reports;
    auto request = putRequest(server.url() + "/object", std::string(c.size - 4, 'b') + "\r\n\r\n");
    request.onBodySent = [&reports](int64_t n) { reports.push_back(n); };
    auto second = transport->roundTrip(request);
    ASSERT_TRUE(second.has_value()) << second.error().message();
    EXPECT_EQ(second->status, 200);
    EXPECT_EQ(connections.load(), 2);
    if (!c.streamed) {
      EXPECT_EQ(reports, std::vector<int64_t>{static_cast<int64_t>(c.size)});
      continue;
    }
    int64_t sum = 0;
    bool tookBack = false;
    for (int64_t n : reports) {
      sum += n;
      tookBack = tookBack || n < 0;
    }
    EXPECT_EQ(sum, static_cast<int64_t>(c.size));
    EXPECT_TRUE(tookBack) << "the resent body's first bytes were not taken back";
  }
}

TEST_P(HttpTransport, AFreshConnectionClosedBeforeTheAnswerIsNotSentAgain) {
  // Only a kept-alive connection may have been closed by the server before the request came;
  // a fresh one that dies unanswered may have been acted on, so the try fails as it is.
  std::atomic<int> connections{0};
  RawServer server([&connections](int fd) {
    ++connections;
    RawServer::readHead(fd);
    RawServer::readHead(fd);
  });
  auto transport = makeTransport({});
  int64_t sum = 0;
  auto request = putRequest(server.url() + "/object", std::string(996, 'f') + "\r\n\r\n");
  request.onBodySent = [&sum](int64_t n) { sum += n; };
  auto r = transport->roundTrip(request);
  ASSERT_FALSE(r.has_value());
  EXPECT_THAT(r.error().message(), HasSubstr("Put \"" + server.url() + "/object\": "));
  EXPECT_EQ(connections.load(), 1);
  EXPECT_EQ(sum, 1000);
}

TEST_P(HttpTransport, ARaisedCancellationFlagCutsTheExchange) {
  struct Case {
    const char* name;
    bool raisedBefore;  // else the server raises it once the request's head has arrived
    size_t bodySize;    // a large body is still being sent when the flag rises
  };
  const std::vector<Case> cases = {
      {"raised before", true, 4},
      {"raised while waiting for the answer", false, 4},
      {"raised while the body is sent", false, 32u << 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<bool> cancelled{c.raisedBefore};
    Flag done = newFlag();
    RawServer server([&cancelled, done](int fd) {
      RawServer::readHead(fd);
      cancelled = true;
      waitFor(done);
    });
    Release release{done};
    auto transport = makeTransport({});
    auto request = putRequest(server.url() + "/object", std::string(c.bodySize, 'c'));
    request.cancelled = &cancelled;
    auto r = transport->roundTrip(request);
    ASSERT_FALSE(r.has_value());
    ASSERT_NE(r.error().find<TransportFailure>(), nullptr);
    EXPECT_EQ(r.error().find<TransportFailure>()->kind, TransportFailure::Kind::Cancelled);
    EXPECT_EQ(r.error().message(),
              "Put \"" + server.url() + "/object\": the transfer was interrupted");
    if (c.raisedBefore) {
      EXPECT_EQ(server.accepted(), 0);
    }
  }
}

TEST_P(HttpTransport, AStorageRequestThatStallsIsCutAndASlowOneIsNot) {
  TransportOptions options;
  options.timeout = std::chrono::minutes(5);  // only a safety net: the stall cut must come first
  // A window long enough that a loaded machine (or Wine) never holds a steady trickle back for
  // a whole one; the watch's arithmetic is pinned on a fake clock below.
  options.stallWindow = std::chrono::seconds(1);
  options.stallMinimumRate = 128;  // 128 bytes per window
  enum class Expect { Stalled, StalledBody, Whole };
  struct Case {
    const char* name;
    std::string body;  // small ones end in a blank line: reading one "head" more reads them
    std::function<void(int fd, const Flag& done)> serve;
    Expect expect;
  };
  const std::vector<Case> cases = {
      {"reads nothing of a large body", std::string(32u << 20, 's'),
       [](int fd, const auto& release) {
         RawServer::readHead(fd);
         waitFor(release);
       },
       Expect::Stalled},
      {"takes the body and never answers", "small\r\n\r\n",
       [](int fd, const auto& release) {
         RawServer::readHead(fd);
         RawServer::readHead(fd);
         waitFor(release);
       },
       Expect::Stalled},
      {"stops halfway through the answer", "small\r\n\r\n",
       [](int fd, const auto& release) {
         RawServer::readHead(fd);
         RawServer::readHead(fd);
         RawServer::writeAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nhalf");
         waitFor(release);
       },
       Expect::StalledBody},
      {"answers slowly but steadily", "small\r\n\r\n",
       [](int fd, const auto&) {
         RawServer::readHead(fd);
         RawServer::readHead(fd);
         RawServer::writeAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2560\r\n\r\n");
         for (int i = 0; i < 40;
              ++i) {  // 64 bytes each 50 ms: ten times the minimum rate, for two windows
           std::this_thread::sleep_for(std::chrono::milliseconds(50));
           RawServer::writeAll(fd, std::string(64, 't'));
         }
       },
       Expect::Whole},
  };
  // The cases run side by side, each on a server and a transport of its own: each lasts a window
  // or two, and together no longer than the longest.
  auto run = [this, &options](const Case& c) {
    SCOPED_TRACE(c.name);
    Flag done = newFlag();
    RawServer server([&c, done](int fd) { c.serve(fd, done); });
    Release release{done};
    auto transport = makeTransport(options);
    auto request = putRequest(server.url() + "/object", c.body);
    request.cutStalls = true;
    auto r = transport->roundTrip(request);
    if (c.expect == Expect::Whole) {
      ASSERT_TRUE(r.has_value()) << r.error().message();
      EXPECT_FALSE(r->bodyError.has_value()) << r->bodyError->message();
      EXPECT_EQ(r->body, std::string(2560, 't'));
      return;
    }
    const util::Error* error = nullptr;
    if (c.expect == Expect::StalledBody) {
      ASSERT_TRUE(r.has_value());
      ASSERT_TRUE(r->bodyError.has_value());
      error = &*r->bodyError;
    } else {
      ASSERT_FALSE(r.has_value());
      error = &r.error();
    }
    ASSERT_NE(error->find<TransportFailure>(), nullptr) << error->message();
    EXPECT_EQ(error->find<TransportFailure>()->kind, TransportFailure::Kind::Stalled);
    EXPECT_EQ(
        error->message(),
        "Put \"" + server.url() + "/object\": the transfer stalled: less than 128 bytes/s for 1s");
  };
  std::vector<std::thread> runs;
  for (const Case& c : cases) runs.emplace_back(run, std::cref(c));
  for (auto& t : runs) t.join();
}

TEST_P(HttpTransport, BodiesOfEverySizeArriveWholeOnOneReusedConnection) {
  // Sizes around the transport's upload buffers, small and large in turn, so each body goes out
  // on a connection (and buffers) that a body of another size used just before.
  const std::vector<size_t> sizes = {
      0,      1,          4096, 64 * 1024 - 1, 64 * 1024, 64 * 1024 + 1, 4096,
      300000, 256 * 1024, 17,   1 << 20,       0};
  testing::TestServer server;
  server.put("/bucket/.*",
             [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
  server.start();
  auto transport = makeTransport(TransportOptions{});
  for (size_t i = 0; i < sizes.size(); ++i) {
    SCOPED_TRACE(sizes[i]);
    std::string body(sizes[i], '\0');
    for (size_t b = 0; b < body.size(); ++b) body[b] = static_cast<char>('a' + (b * 7 + i) % 26);
    auto r = transport->roundTrip(putRequest(server.url() + "/bucket/" + std::to_string(i), body));
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(r->status, 200);
    auto seen = server.requestsTo("/bucket/" + std::to_string(i));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].bodySize, static_cast<int64_t>(body.size()));
    EXPECT_TRUE(seen[0].body == body) << "the body differs";
    EXPECT_EQ(seen[0].header("Content-Length"), std::to_string(body.size()));
    EXPECT_EQ(seen[0].header("Content-Type"), "application/octet-stream");
  }
#ifndef _WIN32
  EXPECT_EQ(server.connectionCount(), 1u);  // (WinHTTP keeps its own pool)
#endif
}

TEST_P(HttpTransport, EachMethodGoesOutAsItselfOnAConnectionAnotherMethodUsedJustBefore) {
  // A handle keeps its connection and its options from one exchange to the next: nothing of a
  // PUT with a body may carry over into the GET after it, nor of that GET into a POST.
  struct Case {
    std::string method;
    std::optional<std::string> body;  // none: the request has no body
    std::string contentLength;        // as the server sees it; "" for none
  };
  const std::vector<Case> cases = {
      {"PUT", "abc", "3"},       {"GET", std::nullopt, ""}, {"POST", std::nullopt, "0"},
      {"GET", std::nullopt, ""}, {"POST", "{}", "2"},       {"PUT", std::nullopt, "0"},
      {"GET", std::nullopt, ""},
  };
  testing::TestServer server;
  auto ok = [](const httplib::Request&, httplib::Response& res) {
    res.set_content("ok", "text/plain");
  };
  server.get("/r/.*", ok);
  server.post("/r/.*", ok);
  server.put("/r/.*", ok);
  server.start();
  auto transport = makeTransport(TransportOptions{});
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(std::to_string(i) + " " + c.method);
    HttpRequest request{c.method,
                        server.url() + "/r/" + std::to_string(i),
                        {},
                        c.body ? bytesBody(*c.body) : nullptr,
                        std::nullopt};
    auto r = transport->roundTrip(request);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(r->body, "ok");
    auto seen = server.requestsTo("/r/" + std::to_string(i));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, c.method);
    EXPECT_EQ(seen[0].body, c.body.value_or(""));
    EXPECT_EQ(seen[0].header("Content-Length"), c.contentLength);
    EXPECT_FALSE(seen[0].hasHeader("Transfer-Encoding"));
    EXPECT_FALSE(seen[0].hasHeader("Expect"));
    EXPECT_FALSE(seen[0].hasHeader("Content-Type"));  // none asked for, none of libcurl's
  }
#ifndef _WIN32
  EXPECT_EQ(server.connectionCount(), 1u);
#endif
}

TEST_P(HttpTransport, EachRequestLineIsItsURLsPathAndQueryWhicheverHostTheOneBeforeWentTo) {
  // Presigned URLs are signed over their query as written: a printable query goes out byte for
  // byte. Requests to two hosts alternate on a transport whose connections are reused, with
  // URLs that go out as written and URLs libcurl has to escape (which it parses whole): none
  // may go to the host of the request before it, nor with its target.
  struct Case {
    int server;  // 0 or 1
    std::string pathAndQuery;
    std::string target;  // as the server sees it
  };
  std::vector<Case> cases = {
      {0, "/r/1?X-Amz-Credential=AK%2F20261220%2Fus-east-1&X-Amz-Signature=0f&a=b=c",
       "/r/1?X-Amz-Credential=AK%2F20261220%2Fus-east-1&X-Amz-Signature=0f&a=b=c"},
      {1, "/r/2", "/r/2"},
      {1, "/r/3?metadata%5BbasePath%5D=My%20Game&q={x}|~",
       "/r/3?metadata%5BbasePath%5D=My%20Game&q={x}|~"},
      {0, "/r/./4/../5?", "/r/./4/../5?"},
      {1, "?only=query", "/?only=query"},
  };
#ifndef _WIN32
  // (WinHTTP escapes these its own way.)
  cases.push_back({0, "/r/caf\xc3\xa9?x=1", "/r/caf%c3%a9?x=1"});
  cases.push_back({1, "/r/7#fragment", "/r/7"});
  cases.push_back({0, "/r/8?sig=abc", "/r/8?sig=abc"});
#endif
  std::vector<std::unique_ptr<testing::TestServer>> servers;
  for (int i = 0; i < 2; ++i) {
    servers.push_back(std::make_unique<testing::TestServer>());
    servers.back()->get(".*", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("ok", "text/plain");
    });
    servers.back()->start();
  }
  TransportOptions options;
  options.maxIdleConnectionsPerHost = 1;
  auto transport = makeTransport(options);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pathAndQuery);
    for (auto& server : servers) server->clearRequests();
    HttpRequest request{"GET", servers[c.server]->url() + c.pathAndQuery, {}, nullptr, {}};
    auto r = transport->roundTrip(request);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    auto seen = servers[c.server]->requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].target, c.target);
    EXPECT_EQ(seen[0].header("Host"), servers[c.server]->url().substr(7));
    EXPECT_TRUE(servers[1 - c.server]->requests().empty());
  }
}

TEST_P(HttpTransport, AFailedExchangeEndsAsItsFaultAndItsConnectionIsNotUsedAgain) {
  // The first connection fails its exchange; whatever was left on it, the next exchange to the
  // same server goes out on a fresh one, which answers.
  enum class Ends { Failure, BodyError };
  struct Case {
    const char* name;
    std::function<void(int fd, const Flag& release)>
        serve;                                          // the first connection; none: as the rest
    std::optional<std::chrono::milliseconds> deadline;  // from the request's start
    TransportOptions options;
    Ends ends;
    std::optional<TransportFailure::Kind> kind;  // none: the body is too large
    std::string message;                         // after "Get \"<url>\": "; "": libcurl's words
    std::optional<int> connections;              // accepted once the next exchange is answered
  };
#ifdef _WIN32
  // WinHTTP may read the rest of an answer that arrived whole and keep its connection.
  const std::optional<int> kAfterAWholeAnswer;
#else
  const std::optional<int> kAfterAWholeAnswer = 2;
#endif
  auto withTimeout = [](std::chrono::milliseconds timeout) {
    TransportOptions options;
    options.timeout = timeout;
    return options;
  };
  TransportOptions smallAnswers;
  smallAnswers.maxResponseBody = 1000;
  const std::vector<Case> cases = {
      {"the deadline passes during the answer's body",
       [](int fd, const Flag& release) {
         RawServer::readHead(fd);
         RawServer::writeAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nhalf");
         waitFor(release);
       },
       std::chrono::milliseconds(300),
       {},
       Ends::BodyError,
       TransportFailure::Kind::DeadlinePassed,
       "",
       2},
      {"the time limit passes before any answer",
       [](int fd, const Flag& release) {
         RawServer::readHead(fd);
         waitFor(release);
       },
       std::nullopt, withTimeout(std::chrono::milliseconds(300)), Ends::Failure,
       TransportFailure::Kind::Timeout, "", 2},
      {"the answer is larger than the limit",
       [](int fd, const Flag&) {
         RawServer::readHead(fd);
         RawServer::writeAll(
             fd, "HTTP/1.1 200 OK\r\nContent-Length: 2000\r\n\r\n" + std::string(2000, 'x'));
         // The answer went whole: a client that read all of it may ask again here.
         RawServer::readHead(fd);
         RawServer::writeAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
       },
       std::nullopt, smallAnswers, Ends::BodyError, std::nullopt, "", kAfterAWholeAnswer},
      {"the deadline has passed already",
       nullptr,
       std::chrono::milliseconds(-1),
       {},
       Ends::Failure,
       TransportFailure::Kind::DeadlinePassed,
       "context deadline exceeded",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Flag done = newFlag();
    std::atomic<int> connections{0};
    RawServer server([&c, &connections, done](int fd) {
      if (++connections == 1 && c.serve) {
        c.serve(fd, done);
        return;
      }
      RawServer::readHead(fd);
      RawServer::writeAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    });
    Release release{done};
    auto transport = makeTransport(c.options);
    HttpRequest request{"GET", server.url() + "/first", {}, nullptr, std::nullopt};
    if (c.deadline) request.deadline = Clock::now() + *c.deadline;
    auto r = transport->roundTrip(request);
    const util::Error* error = nullptr;
    if (c.ends == Ends::BodyError) {
      ASSERT_TRUE(r.has_value()) << r.error().message();
      ASSERT_TRUE(r->bodyError.has_value());
      error = &*r->bodyError;
    } else {
      ASSERT_FALSE(r.has_value());
      error = &r.error();
    }
    if (c.kind) {
      ASSERT_NE(error->find<TransportFailure>(), nullptr) << error->message();
      EXPECT_EQ(error->find<TransportFailure>()->kind, *c.kind) << error->message();
      EXPECT_THAT(error->message(),
                  ::testing::StartsWith("Get \"" + server.url() + "/first\": " + c.message));
    } else {
      EXPECT_EQ(error->message(), "response body larger than 1000 bytes");
    }

    auto next = transport->roundTrip({"GET", server.url() + "/next", {}, nullptr, std::nullopt});
    ASSERT_TRUE(next.has_value()) << next.error().message();
    EXPECT_EQ(next->body, "ok");
    if (c.connections) {
      EXPECT_EQ(server.accepted(), *c.connections);
    }
  }
}

TEST_P(HttpTransport, PlatformCallsAreNotCutWhenTheyStall) {
  TransportOptions options;
  options.timeout = std::chrono::milliseconds(800);  // four stall windows
  options.stallWindow = std::chrono::milliseconds(200);
  Flag done = newFlag();
  RawServer server([done](int fd) {
    RawServer::readHead(fd);
    waitFor(done);
  });
  Release release{done};
  auto transport = makeTransport(options);
  auto r = transport->roundTrip(putRequest(server.url() + "/cloud-builds/upload-done/b", "{}"));
  ASSERT_FALSE(r.has_value());
  ASSERT_NE(r.error().find<TransportFailure>(), nullptr);
  EXPECT_EQ(r.error().find<TransportFailure>()->kind, TransportFailure::Kind::Timeout);
}

TEST(StallWatch, CutsOnlyAWholeWindowWithTooFewBytes) {
  using std::chrono::milliseconds;
  const auto t0 = StallWatch::Clock::time_point{};
  struct Step {
    int atMs;
    int64_t total;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    int checkAtMs;
    bool stalled;
  };
  // A window of 1 s at 1 KiB/s: 1,024 bytes to move.
  const std::vector<Case> cases = {
      {"nothing moved within the window", {}, 999, false},
      {"nothing moved for a whole window", {}, 1000, true},
      {"too few bytes for a whole window", {{500, 1023}}, 1000, true},
      {"the count met restarts the window", {{900, 1024}}, 1899, false},
      {"then a whole window without bytes", {{900, 1024}}, 1900, true},
      {"a steady trickle above the rate",
       {{600, 700}, {1200, 1400}, {1800, 2100}, {2400, 2800}},
       3000,
       false},
      {"a body read again from the start counts anew",
       {{900, 1024}, {1000, 10}, {1800, 1034}},
       2700,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StallWatch watch(milliseconds(1000), 1024, t0);
    for (const Step& s : c.steps) watch.observe(s.total, t0 + milliseconds(s.atMs));
    EXPECT_EQ(watch.stalled(t0 + milliseconds(c.checkAtMs)), c.stalled);
  }
  EXPECT_EQ(StallWatch(std::chrono::seconds(60), 1024, t0).describe(), "less than 1 KiB/s for 60s");
  EXPECT_EQ(StallWatch(milliseconds(500), 256, t0).describe(), "less than 256 bytes/s for 500ms");
}

}  // namespace
}  // namespace orvak::http::transport_test
