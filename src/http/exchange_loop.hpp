#pragma once
// Many exchanges at once on one thread. A run that sends thousands of small files would
// otherwise keep a thread per exchange, asleep until its answer comes: here one thread waits
// for all of them at once and moves whichever is ready.
//
// Each exchange behaves exactly as HttpTransport::roundTrip would for its request: the same
// bytes on the wire (headers, body, its exact length), the same limits (the transport's time
// limit, the request's deadline, the answer's size), the same cancellation and stall cut, proxy
// and TLS verification, and the same result (an answer with any status, a body error, or an
// error with its TransportFailure). Connections are kept for reuse between the loop's
// exchanges, one exchange per connection at a time.
//
// A loop belongs to one thread: start(), step() and inFlight() are called on it, and the
// callbacks (the request's onBodySent and the exchange's `done`) run on it, inside step().
// Only wake() may be called from another thread.

#include <chrono>
#include <cstddef>
#include <functional>

#include "http/http_transport.hpp"
#include "util/error.hpp"

namespace orvak::http {

class ExchangeLoop {
 public:
  using Done = std::function<void(util::Result<HttpResponse>)>;
  virtual ~ExchangeLoop() = default;

  // Begins the exchange of `request`, which the caller keeps alive and unchanged until `done`
  // has run. `done` runs once, inside a later step() (never inside start(), also for a request
  // refused before anything is sent), with what roundTrip would have returned. start() may be
  // called from inside a `done`.
  virtual void start(const HttpRequest& request, Done done) = 0;
  // Moves every exchange in flight and runs the `done` of each that ended. Waits at most `wait`
  // when nothing is ready, less when an exchange's time limit or a wake() comes first.
  virtual void step(std::chrono::milliseconds wait) = 0;
  // Ends the wait of a step() in progress (or of the next one) at once; from any thread.
  virtual void wake() = 0;
  // Exchanges started whose `done` has not run yet.
  virtual size_t inFlight() const = 0;
};

}  // namespace orvak::http
