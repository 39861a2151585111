#pragma once
// A transport whose every exchange goes through an exchange loop of another transport, the
// calling thread stepping the loop until the exchange's `done` has run: so that tests of
// roundTrip's behaviour hold the loop's exchanges to the same. A step waits as long as it may,
// so an exchange that ends early (a cut, a deadline) ends through the loop's own watch.

#include <chrono>
#include <memory>
#include <optional>

#include "http/exchange_loop.hpp"
#include "http/http_transport.hpp"

namespace orvak::testing {

class LoopTransport final : public http::HttpTransport {
 public:
  // No loop (hasLoop() false) where the transport offers none.
  explicit LoopTransport(std::unique_ptr<http::HttpTransport> transport, size_t connections = 4)
      : transport_(std::move(transport)), loop_(transport_->makeLoop(connections)) {}

  bool hasLoop() const { return loop_ != nullptr; }

  util::Result<http::HttpResponse> roundTrip(const http::HttpRequest& request) override {
    std::optional<util::Result<http::HttpResponse>> result;
    loop_->start(request, [&result](util::Result<http::HttpResponse> r) { result = std::move(r); });
    while (!result) loop_->step(std::chrono::minutes(1));
    return std::move(*result);
  }

 private:
  std::unique_ptr<http::HttpTransport> transport_;
  std::unique_ptr<http::ExchangeLoop> loop_;  // goes first: its connections, then the transport
};

}  // namespace orvak::testing
