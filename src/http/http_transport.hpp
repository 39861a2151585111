#pragma once
// The HTTP edge: one transport is one connection pool. Requests carry their whole body with an
// exact length (bytes in memory or a seekable stream), never chunked coding, never an
// "Expect: 100-continue" round trip, and no header the caller didn't set beyond what HTTP/1.1
// itself requires. A request goes through the proxy that proxyFor() names for it (the proxy
// variables of the environment; on Windows also the system's settings). TLS certificates and
// host names are always verified, against the system's certificate authorities and those of the
// CA bundle when one is given.
//
// The Linux backend is libcurl (http_transport_posix.cpp), the Windows one WinHTTP
// (http_transport_windows.cpp).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/proxy.hpp"
#include "util/error.hpp"

namespace orvak::http {

using Clock = std::chrono::steady_clock;
using Headers = std::vector<std::pair<std::string, std::string>>;
// The field of that name, whatever the case of either; headers.end() when there is none.
Headers::const_iterator findHeader(const Headers& headers, std::string_view name);

// A request body of known length that can be read from the start again (a retry on a fresh
// connection reads it anew).
class BodySource {
 public:
  virtual ~BodySource() = default;
  virtual int64_t size() const = 0;
  // Reads up to `max` bytes; 0 at the end.
  virtual util::Result<size_t> read(char* buffer, size_t max) = 0;
  virtual bool rewind() = 0;
};

// A body held in memory.
std::shared_ptr<BodySource> bytesBody(std::string bytes);

struct HttpRequest {
  std::string method;
  std::string url;
  Headers headers;                            // set in this order; each name once
  std::shared_ptr<BodySource> body;           // none: no body (Content-Length: 0 for POST and PUT)
  std::optional<Clock::time_point> deadline;  // the exchange is aborted when it passes
  // Called, on the sending thread, with each count of body bytes handed to the network; a try
  // that is sent again from the start first reports its bytes back as a negative count.
  std::function<void(int64_t)> onBodySent;
  // When set and true, the exchange is cut as soon as the transport sees it (an interruption).
  const std::atomic<bool>* cancelled = nullptr;
  // Storage requests: the exchange is cut when it stalls (see TransportOptions).
  bool cutStalls = false;

  void setHeader(const std::string& name, const std::string& value);
};

struct HttpResponse {
  int status = 0;
  Headers headers;
  std::string body;
  // Set when the status and headers arrived but the body could not be read whole.
  std::optional<util::Error> bodyError;

  // The first value of a header, names compared without regard to case; empty when absent.
  std::string header(const std::string& name) const;
};

// Details of a failed exchange, found in an error chain with find<TransportFailure>().
struct TransportFailure final : util::ErrorDetail {
  // Connect: no connection was made, so nothing of the request was sent. Certificate: the
  // server's TLS certificate could not be verified.
  enum class Kind { Other, Timeout, DeadlinePassed, Connect, Cancelled, Stalled, Certificate };
  explicit TransportFailure(Kind k) : kind(k) {}
  Kind kind;
};

// The name of the first header whose name or value holds a control character other than a tab
// (such a header could add lines of its own to the request); empty when there is none. Each
// backend refuses such a request before anything is sent.
std::string unsafeHeaderName(const HttpRequest& request);

// Header fields as they arrived, for debug lines: "Content-Length: 12, Content-Type: text/plain".
std::string describeHeaders(const Headers& headers);

class ExchangeLoop;

class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  // Sends the request and reads the answer. An error means no usable answer arrived (no
  // connection, TLS failure, time limit); any HTTP status is an answer.
  virtual util::Result<HttpResponse> roundTrip(const HttpRequest& request) = 0;
  // A loop that drives many exchanges at once on one thread (exchange_loop.hpp), with this
  // transport's options, keeping up to `connections` idle connections for reuse. None where
  // the backend has no such loop: the caller sends on threads of its own with roundTrip.
  virtual std::unique_ptr<ExchangeLoop> makeLoop(size_t connections);
};

struct TransportOptions {
  std::chrono::milliseconds timeout{std::chrono::minutes(30)};  // whole exchange
  // Idle connections kept for reuse, per origin (scheme, host and port); busy ones are not
  // limited. A run whose workers talk to a few hosts at once keeps one for each worker.
  size_t maxIdleConnectionsPerHost = 10;
  std::chrono::seconds idleConnectionLifetime{30};
  size_t maxResponseBody = 64u << 20;  // larger answers are a body error
  // A request that cuts stalls fails once a whole window passes in which fewer than
  // `stallMinimumRate` bytes per second (sent and received together) have moved since the
  // count was last met. A slow link that keeps moving is never cut.
  std::chrono::milliseconds stallWindow{std::chrono::seconds(60)};
  int64_t stallMinimumRate = 1024;
  // A PEM file of certificate authorities trusted beside the system's; empty: the system's only.
  std::string caBundle;
  // The proxy variables requests are routed by (the process's when none are given).
  std::optional<ProxyEnvironment> proxies;
  // Debug lines of the transport (which proxy a request goes through, credentials masked);
  // none: no lines.
  std::function<void(const std::string&)> debug;
};

// Whether the CA bundle can be used: the file reads and holds a PEM certificate (Linux); on
// Windows, where the system's certificate store decides alone, any bundle is refused with what
// to do instead.
util::Status checkCABundle(const std::string& path);

// What the help says of the CA bundle on this system.
extern const char* const kCABundleHelp;

// The system's transport: libcurl on Linux, WinHTTP on Windows (each backend defines it).
std::unique_ptr<HttpTransport> systemTransport(const TransportOptions& options);

}  // namespace orvak::http
