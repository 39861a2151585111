// libcurl backend of the HTTP transport: what each exchange sends and how its end is read is
// curl_exchange_posix.cpp's; here is the pool of connections of roundTrip.
//
// The pool is a set of idle easy handles per origin (scheme, host and port), each handle keeping
// at most one connection (CURLOPT_MAXCONNECTS 1): an exchange takes a handle of its own origin
// (the one its thread used last, when idle) or a new one, never one connected elsewhere (libcurl
// would close that connection and open another, and the origin it left would have to connect
// again too); at most `maxIdleConnectionsPerHost` are kept per origin, none longer than the idle
// lifetime (also CURLOPT_MAXAGE_CONN). An exchange loop keeps its connections in its own multi
// handle (exchange_loop_posix.cpp).

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "http/curl_exchange.hpp"
#include "http/exchange_loop.hpp"
#include "http/http_transport.hpp"

namespace orvak::http {
namespace {

class CurlTransport final : public HttpTransport {
 public:
  explicit CurlTransport(const TransportOptions& options)
      : context_(std::make_shared<CurlContext>(options)), curl_(context_->curl()) {}

  ~CurlTransport() override {
    for (auto& [origin, handles] : idle_) {
      for (auto& h : handles) curl_->easy_cleanup(h.easy);
    }
  }

  util::Result<HttpResponse> roundTrip(const HttpRequest& request) override {
    CurlExchange exchange(*context_, request);
    if (auto ready = exchange.prepare(); !ready) return util::fail(ready.error());
    CURL* easy = acquire(exchange.origin());
    exchange.attach(easy);
    CURLcode code = curl_->easy_perform(easy);
    auto result = exchange.finish(easy, code);
    if (code == CURLE_OK) {
      release(easy, exchange.origin());
    } else {
      curl_->easy_cleanup(easy);  // its connection is in an unknown state
    }
    return result;
  }

  std::unique_ptr<ExchangeLoop> makeLoop(size_t connections) override {
    return curlExchangeLoop(context_, connections);
  }

 private:
  struct IdleHandle {
    CURL* easy;
    Clock::time_point since;  // back in the pool
    std::thread::id owner;    // the thread that used it last
  };

  // How often the pool looks for handles idle past their lifetime (a handle of the origin an
  // exchange asks for is checked every time).
  static constexpr std::chrono::seconds kExpiryCheckInterval{1};

  // The idle handle of the origin this thread used last, else the most recently used, or a new
  // one. Handles idle past their lifetime, of any origin, are closed on the way.
  CURL* acquire(const std::string& origin) {
    std::vector<CURL*> expired;
    CURL* found = nullptr;
    {
      std::lock_guard lock(mu_);
      auto now = Clock::now();
      if (now >= nextExpiryCheck_) {
        nextExpiryCheck_ = now + kExpiryCheckInterval;
        for (auto& [o, handles] : idle_) {
          // Oldest first: the expired ones lead.
          auto live = std::find_if(handles.begin(), handles.end(), [&](const IdleHandle& h) {
            return now - h.since < context_->options.idleConnectionLifetime;
          });
          for (auto it = handles.begin(); it != live; ++it) expired.push_back(it->easy);
          handles.erase(handles.begin(), live);
        }
      }
      if (auto it = idle_.find(origin); it != idle_.end() && !it->second.empty()) {
        auto& handles = it->second;
        // The handle this thread left last, else the most recently used: a handle that stays
        // with one thread frees its buffers where it allocated them (another thread's free
        // waits for the allocator's lock of that thread) and finds them in that core's cache.
        auto live = [&](const IdleHandle& h) {
          return now - h.since < context_->options.idleConnectionLifetime;
        };
        auto pick = std::find_if(handles.rbegin(), handles.rend(), [&](const IdleHandle& h) {
          return h.owner == std::this_thread::get_id() && live(h);
        });
        if (pick == handles.rend() && live(handles.back())) pick = handles.rbegin();
        if (pick != handles.rend()) {
          found = pick->easy;
          handles.erase(std::prev(pick.base()));
        }
      }
    }
    for (CURL* e : expired) curl_->easy_cleanup(e);
    return found != nullptr ? found : context_->newHandle(CurlContext::Cache::OwnHandle);
  }

  void release(CURL* easy, const std::string& origin) {
    CURL* evicted = nullptr;
    {
      std::lock_guard lock(mu_);
      auto& handles = idle_[origin];
      handles.push_back({easy, Clock::now(), std::this_thread::get_id()});
      if (handles.size() > context_->options.maxIdleConnectionsPerHost) {
        evicted = handles.front().easy;
        handles.erase(handles.begin());
      }
    }
    if (evicted != nullptr) curl_->easy_cleanup(evicted);
  }

  std::shared_ptr<const CurlContext> context_;
  const CurlLibrary* curl_;  // none when libcurl could not be loaded
  std::mutex mu_;
  // Guarded by mu_: the idle handles of each origin, oldest first, and when to look for
  // expired ones next.
  std::unordered_map<std::string, std::vector<IdleHandle>> idle_;
  Clock::time_point nextExpiryCheck_{};
};

}  // namespace

std::unique_ptr<HttpTransport> systemTransport(const TransportOptions& options) {
  return std::make_unique<CurlTransport>(options);
}

}  // namespace orvak::http
