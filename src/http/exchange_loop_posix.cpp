// The libcurl exchange loop: one multi handle, on the loop's thread, drives every exchange in
// flight; each is a CurlExchange on an easy handle of its own, exactly as roundTrip sends it.
//
// - Connections live in the multi handle's cache, up to `connections` idle ones
//   (CURLMOPT_MAXCONNECTS), one exchange on a connection at a time (CURLPIPE_NOTHING). An easy
//   handle whose exchange ended well is kept for the next exchange; one that failed is cleaned
//   up (libcurl closes a connection whose transfer failed or was removed unfinished).
// - The transfer-info callback (the cancellation flag, the stall watch) runs only when libcurl
//   runs the transfer: 7.88 runs every transfer at each perform, later versions may run only those
//   with bytes to move or a timer due. So a step that waits comes back into libcurl at least
//   every `kWatchInterval` and also looks at the flags and watches itself, removing an exchange
//   that must be cut.
// - The `done` of the exchanges that ended run after libcurl has been left, so a `done` may
//   start the next exchange; a step that started some calls libcurl once more so that they get
//   going at once.
// - A loop that goes away ends the exchanges still in flight without running their `done`.

#include <curl/curl.h>

#include <atomic>
#include <deque>
#include <list>
#include <optional>

#include "http/curl_exchange.hpp"
#include "http/exchange_loop.hpp"

namespace orvak::http {
namespace {

// How often a waiting step looks at the exchanges' cancellation flags and stall watches.
constexpr std::chrono::milliseconds kWatchInterval{100};

class CurlExchangeLoop final : public ExchangeLoop {
 public:
  CurlExchangeLoop(std::shared_ptr<const CurlContext> context, CURLM* multi)
      : context_(std::move(context)), curl_(context_->curl()), multi_(multi) {}

  ~CurlExchangeLoop() override {
    for (Flight& f : flights_) {
      if (f.easy == nullptr) continue;
      // No progress call while the unfinished transfer is taken down: its request may be
      // gone already, with the `done` that will not run.
      curl_->easy_setopt(f.easy, CURLOPT_NOPROGRESS, 1L);
      curl_->multi_remove_handle(multi_, f.easy);
      curl_->easy_cleanup(f.easy);
    }
    flights_.clear();
    for (CURL* easy : spare_) curl_->easy_cleanup(easy);
    curl_->multi_cleanup(multi_);
  }

  CurlExchangeLoop(const CurlExchangeLoop&) = delete;
  CurlExchangeLoop& operator=(const CurlExchangeLoop&) = delete;

  void start(const HttpRequest& request, Done done) override {
    auto it = flights_.emplace(flights_.end(), *context_, request, std::move(done));
    Flight& f = *it;
    f.self = it;
    started_ = true;
    if (auto ready = f.exchange.prepare(); !ready) {
      f.refused = util::fail(ready.error());
      return;
    }
    CURL* easy = nullptr;
    if (spare_.empty()) {
      easy = context_->newHandle(CurlContext::Cache::Multi);
    } else {
      easy = spare_.back();
      spare_.pop_back();
    }
    f.exchange.attach(easy);
    curl_->easy_setopt(easy, CURLOPT_PRIVATE, &f);
    if (easy == nullptr || curl_->multi_add_handle(multi_, easy) != CURLM_OK) {
      f.refused = f.exchange.finish(easy, CURLE_FAILED_INIT);
      curl_->easy_cleanup(easy);
      return;
    }
    f.easy = easy;
  }

  void step(std::chrono::milliseconds wait) override {
    const auto until = Clock::now() + wait;
    for (;;) {
      drive();
      if (!ended_.empty() || woken_.exchange(false)) break;
      const auto now = Clock::now();
      if (now >= until) break;
      auto slice = std::chrono::ceil<std::chrono::milliseconds>(until - now);
      if (!flights_.empty()) slice = std::min(slice, kWatchInterval);
      curl_->multi_poll(multi_, nullptr, 0, static_cast<int>(slice.count()), nullptr);
    }
    started_ = false;
    while (!ended_.empty()) {
      Ended e = std::move(ended_.front());
      ended_.pop_front();
      e.done(std::move(e.result));
    }
    if (started_) {
      int running = 0;
      curl_->multi_perform(multi_, &running);
    }
  }

  void wake() override {
    woken_ = true;
    curl_->multi_wakeup(multi_);
  }

  size_t inFlight() const override { return flights_.size() + ended_.size(); }

 private:
  struct Flight {
    Flight(const CurlContext& context, const HttpRequest& request, Done d)
        : exchange(context, request), done(std::move(d)) {}
    CurlExchange exchange;
    Done done;
    CURL* easy = nullptr;                               // in the multi handle; none when refused
    std::optional<util::Result<HttpResponse>> refused;  // before anything was sent
    std::list<Flight>::iterator self;
  };
  struct Ended {
    Done done;
    util::Result<HttpResponse> result;
  };

  // Moves every transfer, then collects the exchanges that ended, were cut or were refused.
  void drive() {
    int running = 0;
    curl_->multi_perform(multi_, &running);
    int queued = 0;
    while (CURLMsg* msg = curl_->multi_info_read(multi_, &queued)) {
      if (msg->msg != CURLMSG_DONE) continue;
      CURL* easy = msg->easy_handle;  // (the message goes with the handle's removal)
      CURLcode code = msg->data.result;
      Flight* f = nullptr;
      curl_->easy_getinfo(easy, CURLINFO_PRIVATE, &f);
      end(*f, code);
    }
    const auto now = Clock::now();
    for (auto it = flights_.begin(); it != flights_.end();) {
      Flight& f = *it++;
      if (f.refused) {
        ended_.push_back({std::move(f.done), std::move(*f.refused)});
        flights_.erase(f.self);
      } else if (f.exchange.mustCut(now)) {
        end(f, CURLE_ABORTED_BY_CALLBACK);
      }
    }
  }

  void end(Flight& f, CURLcode code) {
    curl_->multi_remove_handle(multi_, f.easy);
    auto result = f.exchange.finish(f.easy, code);
    if (code == CURLE_OK) {
      spare_.push_back(f.easy);
    } else {
      curl_->easy_cleanup(f.easy);
    }
    ended_.push_back({std::move(f.done), std::move(result)});
    flights_.erase(f.self);
  }

  std::shared_ptr<const CurlContext> context_;
  const CurlLibrary* curl_;
  CURLM* multi_;
  std::list<Flight> flights_;  // started, `done` not run yet, in start order
  std::deque<Ended> ended_;    // whose `done` this step runs
  std::vector<CURL*> spare_;   // easy handles of exchanges that ended well
  bool started_ = false;       // an exchange was started since the step's callbacks began
  std::atomic<bool> woken_{false};
};

}  // namespace

std::unique_ptr<ExchangeLoop> curlExchangeLoop(std::shared_ptr<const CurlContext> context,
                                               size_t connections) {
  const CurlLibrary* curl = context->curl();
  if (curl == nullptr || !curl->hasMulti()) return nullptr;
  CURLM* multi = curl->multi_init();
  if (multi == nullptr) return nullptr;
  curl->multi_setopt(multi, CURLMOPT_MAXCONNECTS,
                     static_cast<long>(std::max<size_t>(connections, 1)));
  curl->multi_setopt(multi, CURLMOPT_PIPELINING, CURLPIPE_NOTHING);
  return std::make_unique<CurlExchangeLoop>(std::move(context), multi);
}

}  // namespace orvak::http
