#pragma once
// One exchange of the libcurl backend, the same whether a thread performs it alone
// (CurlTransport::roundTrip) or a loop drives it beside others (exchange_loop_posix.cpp): the
// checks that refuse a request before anything is sent, the options it sets on an easy handle,
// the libcurl callbacks, and what its end means (an answer, a body error, or a failure with its
// TransportFailure). Linux only.

#include <curl/curl.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "http/curl_library.hpp"
#include "http/exchange_loop.hpp"
#include "http/http_transport.hpp"
#include "http/proxy.hpp"
#include "http/stall_watch.hpp"
#include "util/error.hpp"

namespace orvak::http {

// What every exchange of one transport shares: its options, the proxy variables, the trusted
// authorities and the DNS and TLS-session cache. Made once per transport; a loop the transport
// makes keeps it alive as long as it needs it.
class CurlContext {
 public:
  explicit CurlContext(const TransportOptions& options);
  ~CurlContext();
  CurlContext(const CurlContext&) = delete;
  CurlContext& operator=(const CurlContext&) = delete;

  const TransportOptions options;
  const ProxyEnvironment proxies;
  const CurlLibrary* curl() const { return curl_; }  // none when libcurl could not be loaded
  const std::optional<util::Error>& loadError() const { return loadError_; }

  // Which connection cache a handle's connection lives in.
  enum class Cache {
    OwnHandle,  // the handle's own, one connection (a handle performed alone)
    Multi,      // the multi handle's the handle is added to (a loop's)
  };
  // A handle with the options every exchange shares; each exchange sets the rest, all of them,
  // so nothing of the exchange before carries over.
  CURL* newHandle(Cache cache) const;
  // The parsed form of `origin` ("https://host:port/"), made once and shared: libcurl only
  // reads it, so exchanges on any thread may hand it over at once. None when libcurl refuses it
  // or lacks its URL interface.
  CURLU* parsedOrigin(const std::string& origin) const;

 private:
  static void lockShare(CURL*, curl_lock_data data, curl_lock_access, void* user);
  static void unlockShare(CURL*, curl_lock_data data, void* user);

  std::string authorities_;  // the CA bundle's and the system's, when a bundle is given
  const CurlLibrary* curl_ = nullptr;
  std::optional<util::Error> loadError_;
  CURLSH* share_ = nullptr;
  mutable std::array<std::mutex, CURL_LOCK_DATA_LAST> shareLocks_;
  mutable std::mutex originsLock_;
  mutable std::map<std::string, CURLU*, std::less<>> origins_;
};

// One exchange: prepare(), then attach() to an easy handle, which libcurl then performs, then
// finish() with libcurl's result. The request outlives the exchange; the exchange outlives its
// transfer (the handle points into it until finish()).
class CurlExchange {
 public:
  CurlExchange(const CurlContext& context, const HttpRequest& request);
  ~CurlExchange();
  CurlExchange(const CurlExchange&) = delete;
  CurlExchange& operator=(const CurlExchange&) = delete;

  // The checks before anything is sent (libcurl, headers, URL, deadline, cancellation); a small
  // body is read here whole. An error is what the exchange returns: nothing was sent.
  util::Status prepare();
  // "https://host", the connections the exchange can use.
  const std::string& origin() const { return origin_; }
  // Sets this exchange's options on the handle.
  void attach(CURL* easy);
  // Whether the exchange must be cut now, though libcurl has not called its transfer-info
  // callback (the request's flag raised, or the stall watch's window passed); once true, the
  // exchange is finished with CURLE_ABORTED_BY_CALLBACK.
  bool mustCut(Clock::time_point now);
  // The exchange's result once libcurl ended its transfer with `code`; the handle keeps no
  // pointer into the exchange afterwards. Only a handle whose exchange ended CURLE_OK may be
  // used again: any other connection is in an unknown state.
  util::Result<HttpResponse> finish(CURL* easy, CURLcode code);

 private:
  friend class CurlContext;  // sets the callbacks every handle keeps
  static size_t onRead(char* buffer, size_t size, size_t count, void* user);
  static int onSeek(void* user, curl_off_t offset, int origin);
  static int onTransferInfo(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow);
  static size_t onHeader(char* buffer, size_t size, size_t count, void* user);
  static size_t onWrite(char* data, size_t size, size_t count, void* user);
  bool cancelRequested() const;

  const CurlContext& context_;
  const HttpRequest& request_;
  const CurlLibrary* curl_;
  std::string origin_;
  std::string proxy_;
  std::string target_;  // the request line's path and query, handed over as written
  std::string base_;    // ... with the URL's origin alone for libcurl to parse
  std::chrono::milliseconds timeout_{0};
  bool deadlineBinds_ = false;             // the request's deadline comes before the time limit
  std::optional<std::string> inlineBody_;  // a small body, sent from memory with the head
  BodySource* body_ = nullptr;             // a streamed body
  int64_t sentThisTry_ = 0;                // body bytes handed to libcurl since the last rewind
  std::optional<StallWatch> stall_;
  bool cancelled_ = false;  // the exchange was cut through the request's flag
  bool stalled_ = false;    // ... or by the stall watch
  std::optional<util::Error> readError_;
  HttpResponse response_;
  bool headersDone_ = false;
  bool tooLarge_ = false;
  curl_slist* headers_ = nullptr;
  std::array<char, CURL_ERROR_SIZE> errorText_{};
};

// The exchange loop over `context`'s exchanges, keeping up to `connections` idle connections;
// none when libcurl or its multi interface cannot be used (roundTrip then says why).
std::unique_ptr<ExchangeLoop> curlExchangeLoop(std::shared_ptr<const CurlContext> context,
                                               size_t connections);

}  // namespace orvak::http
