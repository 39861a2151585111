// The transport's own cost per exchange, sent two ways with the same concurrency: by as many
// threads, each with roundTrip, and by one thread with an exchange loop. Each way sends COUNT
// PUTs of SIZE bytes to URL/raw/<n> (the discard sink's unsigned path), AT_ONCE in flight, once
// unmeasured (connections made), then measured: wall time and the process's CPU time.
//
//   bench_exchanges URL [COUNT=10000] [SIZE=4096] [AT_ONCE=32]
//
// Exits 1 when any exchange fails or answers other than 200.

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "http/exchange_loop.hpp"
#include "http/http_transport.hpp"

namespace {

using namespace orvak;
using Clock = std::chrono::steady_clock;

struct Run {
  std::string url;
  int count = 10000;
  size_t size = 4096;
  int atOnce = 32;
};

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

http::HttpRequest put(const Run& run, int n) {
  return {"PUT", run.url + "/raw/" + std::to_string(n), {}, http::bytesBody(std::string(run.size, 'x'))};
}

// Returns the exchanges that failed.
int byThreads(http::HttpTransport& transport, const Run& run) {
  std::atomic<int> next{0}, failed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < run.atOnce; ++t) {
    threads.emplace_back([&] {
      for (int n = next++; n < run.count; n = next++) {
        auto r = transport.roundTrip(put(run, n));
        if (!r || r->status != 200) ++failed;
      }
    });
  }
  for (auto& t : threads) t.join();
  return failed;
}

int byLoop(http::ExchangeLoop& loop, const Run& run) {
  int next = 0, failed = 0;
  std::vector<http::HttpRequest> requests(static_cast<size_t>(run.count));
  std::function<void()> startNext = [&] {
    if (next == run.count) return;
    const int n = next++;
    requests[static_cast<size_t>(n)] = put(run, n);
    loop.start(requests[static_cast<size_t>(n)], [&](util::Result<http::HttpResponse> r) {
      if (!r || r->status != 200) ++failed;
      startNext();
    });
  };
  for (int i = 0; i < run.atOnce; ++i) startNext();
  while (loop.inFlight() > 0) loop.step(std::chrono::seconds(1));
  return failed;
}

int measure(const char* label, const std::function<int()>& send) {
  int failed = send();  // unmeasured: the connections are made
  const auto wall = Clock::now();
  const double cpu = cpuSeconds();
  failed += send();
  const double wallSeconds = std::chrono::duration<double>(Clock::now() - wall).count();
  std::printf("%-8s wall %.3f s  cpu %.3f s%s\n", label, wallSeconds, cpuSeconds() - cpu,
              failed > 0 ? "  (failures)" : "");
  return failed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_exchanges URL [COUNT] [SIZE] [AT_ONCE]\n");
    return 2;
  }
  Run run;
  run.url = argv[1];
  if (argc > 2) run.count = std::atoi(argv[2]);
  if (argc > 3) run.size = static_cast<size_t>(std::atoll(argv[3]));
  if (argc > 4) run.atOnce = std::atoi(argv[4]);
  http::TransportOptions options;
  options.maxIdleConnectionsPerHost = static_cast<size_t>(run.atOnce);
  auto transport = http::systemTransport(options);
  auto loop = transport->makeLoop(static_cast<size_t>(run.atOnce));
  if (!loop) {
    std::fprintf(stderr, "bench_exchanges: this transport offers no exchange loop\n");
    return 1;
  }
  int failed = measure("threads", [&] { return byThreads(*transport, run); });
  failed += measure("loop", [&] { return byLoop(*loop, run); });
  return failed > 0 ? 1 : 0;
}
