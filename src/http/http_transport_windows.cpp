// WinHTTP backend of the HTTP transport: no extra library, the system's TLS and certificate
// store.
//
// WinHTTP is adjusted in these places to give the wire form the tool promises:
// - the body length is given to WinHttpSendRequest, so every request with a body carries its
//   exact Content-Length and never chunked coding; a PUT or POST without body sends
//   "Content-Length: 0"; the body is streamed with WinHttpWriteData;
// - no "Expect: 100-continue" is ever added (WinHTTP fails such requests with error 12152);
// - the session is opened without a User-Agent and with WINHTTP_DEFAULT_ACCEPT_TYPES, so no
//   header the caller didn't set goes out beyond Host, Content-Length and Connection;
// - without proxy variables in the environment the session follows the system's proxy settings
//   (WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, or the WinHTTP default where that is missing); with
//   them, a request goes through a session of its own for the proxy proxyFor() names
//   (WINHTTP_ACCESS_TYPE_NAMED_PROXY), or through the direct session;
// - a CA bundle is refused (checkCABundle): the system's certificate store alone decides;
// - decompression stays off, so nothing compressed is asked for or decoded;
// - redirects, cookies and automatic authentication are disabled;
// - the path and query go out exactly as given (WINHTTP_FLAG_ESCAPE_DISABLE[_QUERY]), which
//   presigned URLs need: WinHttpOpenRequest takes the object name as it is, with no
//   canonicalisation of "." or ".." segments (only WinHttpCrackUrl/CreateUrl would do that, and
//   neither is used) and no re-escaping;
// - TLS certificates and host names are verified (no SECURITY_FLAG_IGNORE_* is ever set);
// - the whole-exchange limit: before every blocking step the resolve, connect, send, receive
//   and receive-response time-outs are set to what is left of it (the plain receive time-out
//   does not bound the wait for the response headers everywhere: under Wine only the
//   receive-response one does). Errors 12002 (WinHTTP) and 10060 (Winsock) both count as a
//   time-out;
// - connections are pooled by the WinHTTP session, per origin, and kept alive between
//   exchanges;
// - a request that can be cancelled or cut when stalled is watched by the transport's watchdog
//   thread, which looks at the cancellation flag and the bytes moved a few times a second and
//   cuts the exchange by closing its request handle (the blocked WinHTTP call then returns with
//   ERROR_WINHTTP_OPERATION_CANCELLED; where it does not, as under Wine, the connection's socket
//   is shut down); the flag is also checked before every blocking step;
// - a request whose kept-alive connection the server closed before answering is sent again
//   once on a fresh connection (libcurl does the same), its body's bytes taken back first;
// - a request that cuts stalls writes its body in pieces small enough for a link at the minimum
//   rate to pass one well within a window, and reads the answer as its bytes arrive, so both
//   directions count as moving the way they do with libcurl.

// Winsock 2 before windows.h.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "http/http_transport.hpp"
#include "http/stall_watch.hpp"
#include "logger/mask.hpp"
#include "util/text.hpp"
#include "util/url.hpp"
#include "util/win32.hpp"

namespace orvak::http {
namespace {

constexpr DWORD kWsaTimedOut = 10060;  // WSAETIMEDOUT, which some paths report as it is
constexpr size_t kSendChunk = 256 * 1024;
constexpr int kMaxResends = 3;
constexpr size_t kRememberedConnections = 256;
constexpr const char* kCancelledText = "the transfer was interrupted";

// How often the watchdog looks at the exchanges it watches.
constexpr auto kWatchTick = std::chrono::milliseconds(50);
// How long a call cut by closing its handle has to return before its socket is shut down.
constexpr auto kCloseGrace = std::chrono::milliseconds(200);

bool sameAddress(const sockaddr_storage& a, const sockaddr_storage& b) {
  if (a.ss_family != b.ss_family) return false;
  if (a.ss_family == AF_INET) {
    const auto& x = reinterpret_cast<const sockaddr_in&>(a);
    const auto& y = reinterpret_cast<const sockaddr_in&>(b);
    return x.sin_port == y.sin_port && x.sin_addr.s_addr == y.sin_addr.s_addr;
  }
  if (a.ss_family == AF_INET6) {
    const auto& x = reinterpret_cast<const sockaddr_in6&>(a);
    const auto& y = reinterpret_cast<const sockaddr_in6&>(b);
    return x.sin6_port == y.sin6_port &&
           std::memcmp(&x.sin6_addr, &y.sin6_addr, sizeof x.sin6_addr) == 0;
  }
  return false;
}

// Shuts down the process's socket of a WinHTTP connection, found by its two addresses among the
// process's handles, and cancels the I/O pending on it. WinHTTP does not hand out its sockets;
// this ends a call blocked on one where closing the request handle does not (Wine's WinHTTP
// waits out the socket's time-out instead, and a shutdown alone wakes no pending receive there).
void shutDownSocket(const WINHTTP_CONNECTION_INFO& connection) {
  for (uintptr_t value = 4; value < 0x10000; value += 4) {
    auto socket = static_cast<SOCKET>(value);
    sockaddr_storage local{};
    int size = sizeof local;
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&local), &size) != 0) continue;
    if (!sameAddress(local, connection.LocalAddress)) continue;
    sockaddr_storage remote{};
    size = sizeof remote;
    if (getpeername(socket, reinterpret_cast<sockaddr*>(&remote), &size) != 0) continue;
    if (!sameAddress(remote, connection.RemoteAddress)) continue;
    shutdown(socket, SD_BOTH);
    CancelIoEx(reinterpret_cast<HANDLE>(socket), nullptr);
    return;
  }
}

// Closes a WinHTTP handle when it goes.
class InternetHandle {
 public:
  explicit InternetHandle(HINTERNET h = nullptr) : h_(h) {}
  ~InternetHandle() {
    if (h_ != nullptr) WinHttpCloseHandle(h_);
  }
  InternetHandle(const InternetHandle&) = delete;
  InternetHandle& operator=(const InternetHandle&) = delete;
  HINTERNET get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }
  // Someone else closed the handle.
  void forget() { h_ = nullptr; }

 private:
  HINTERNET h_;
};

// Why the watchdog cut an exchange.
enum class Cut { None, Cancelled, Stalled };

// Cuts exchanges in flight from a thread of its own: a synchronous WinHTTP call blocked on the
// network returns only at its time-out, or at once when another thread closes its request
// handle. The thread starts with the first exchange watched and sleeps while there is none.
class Watchdog {
 public:
  // One watched exchange. The exchange's thread adds the bytes it moves and reads `cut`; the
  // rest belongs to the watchdog while the exchange is watched.
  struct Entry {
    HINTERNET handle = nullptr;
    const std::atomic<bool>* cancelled = nullptr;
    std::optional<StallWatch> stall;
    std::atomic<int64_t> moved{0};  // bytes sent and received
    std::atomic<Cut> cut{Cut::None};
    // The connection's addresses, set by the exchange each time it is connected.
    std::mutex connectionMu;
    std::optional<WINHTTP_CONNECTION_INFO> connection;  // guarded by connectionMu
    Clock::time_point cutAt;                            // the watchdog's
    bool socketShut = false;                            // the watchdog's
  };

  Watchdog() = default;
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;
  ~Watchdog() {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  void watch(Entry& entry) {
    {
      std::lock_guard lock(mu_);
      entries_.push_back(&entry);
      if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }
    wake_.notify_all();
  }

  // Stops watching the exchange; true when the watchdog cut it (and so closed its handle).
  bool unwatch(Entry& entry) {
    std::lock_guard lock(mu_);
    std::erase(entries_, &entry);
    return entry.cut.load() != Cut::None;
  }

 private:
  void run() {
    std::unique_lock lock(mu_);
    while (!stopping_) {
      if (entries_.empty()) {
        wake_.wait(lock);
        continue;
      }
      auto now = Clock::now();
      std::vector<WINHTTP_CONNECTION_INFO> toShut;
      for (Entry* entry : entries_) {
        if (entry->cut.load() != Cut::None) {
          // Still watched: the call did not return when its handle was closed.
          if (!entry->socketShut && now - entry->cutAt >= kCloseGrace) {
            entry->socketShut = true;
            std::lock_guard connectionLock(entry->connectionMu);
            if (entry->connection) toShut.push_back(*entry->connection);
          }
          continue;
        }
        Cut cut = Cut::None;
        if (entry->cancelled != nullptr && entry->cancelled->load(std::memory_order_relaxed)) {
          cut = Cut::Cancelled;
        } else if (entry->stall) {
          entry->stall->observe(entry->moved.load(std::memory_order_relaxed), now);
          if (entry->stall->stalled(now)) cut = Cut::Stalled;
        }
        if (cut != Cut::None) {
          // Set before the close: the call that returns because of it must see why.
          entry->cut.store(cut);
          entry->cutAt = now;
          WinHttpCloseHandle(entry->handle);
        }
      }
      if (!toShut.empty()) {
        // The search goes through the process's handles: exchanges are watched and let go
        // meanwhile.
        lock.unlock();
        for (const auto& connection : toShut) shutDownSocket(connection);
        lock.lock();
        continue;
      }
      wake_.wait_for(lock, kWatchTick);
    }
  }

  std::mutex mu_;
  std::condition_variable wake_;
  std::vector<Entry*> entries_;  // guarded by mu_
  bool stopping_ = false;        // guarded by mu_
  std::thread thread_;           // started under mu_
};

// Watches an exchange while it lives; declared after the request handle, so the watch ends
// before the handle is closed, and a handle the watchdog closed is not closed twice.
class Watching {
 public:
  Watching(Watchdog& dog, Watchdog::Entry& entry, InternetHandle& handle)
      : dog_(dog), entry_(entry), handle_(handle) {
    dog_.watch(entry_);
  }
  ~Watching() {
    if (dog_.unwatch(entry_)) handle_.forget();
  }
  Watching(const Watching&) = delete;
  Watching& operator=(const Watching&) = delete;

 private:
  Watchdog& dog_;
  Watchdog::Entry& entry_;
  InternetHandle& handle_;
};

// "Put", "Get" as the method appears in transport errors.
std::string methodWord(const std::string& method) {
  std::string out = util::asciiLower(method);
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z')
    out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

bool isTimeout(DWORD code) {
  return code == ERROR_WINHTTP_TIMEOUT || code == kWsaTimedOut;
}

std::string errorText(DWORD code) {
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT:
    case kWsaTimedOut:
      return "the operation timed out";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return "the server name could not be resolved";
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return "could not connect to the server (connection refused)";
    case ERROR_WINHTTP_CONNECTION_ERROR:
      return "the connection with the server was reset or closed";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      return "the server returned an invalid or unrecognized response";
    case ERROR_WINHTTP_SECURE_FAILURE:
      return "TLS certificate verification failed";
    case ERROR_WINHTTP_INVALID_URL:
      return "the URL is invalid";
    case ERROR_WINHTTP_OPERATION_CANCELLED:
      return "the operation was cancelled";
    default:
      break;
  }
  wchar_t* buffer = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                               FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           GetModuleHandleW(L"winhttp.dll"), code, 0,
                           reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (n > 0 && buffer != nullptr) text = util::fromWide(std::wstring_view(buffer, n));
  if (buffer != nullptr) LocalFree(buffer);
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == '.' || text.back() == ' ')) {
    text.pop_back();
  }
  return text.empty() ? fmt::format("WinHTTP error {}", code)
                      : fmt::format("{} (error {})", text, code);
}

// Host and port of a URL's authority ("[::1]:8080", "example.com"). User information before an
// "@" names no host: WinHTTP is given the host alone and sends no credentials of the URL.
bool splitHost(const std::string& authority, bool https, std::wstring& host, INTERNET_PORT& port) {
  std::string name =
      authority.substr(authority.rfind('@') == std::string::npos ? 0 : authority.rfind('@') + 1);
  std::string portText;
  if (!name.empty() && name.front() == '[') {
    size_t close = name.find(']');
    if (close == std::string::npos) return false;
    if (close + 1 < name.size()) {
      if (name[close + 1] != ':') return false;
      portText = name.substr(close + 2);
    }
    name = name.substr(1, close - 1);
  } else if (size_t colon = name.rfind(':'); colon != std::string::npos) {
    portText = name.substr(colon + 1);
    name = name.substr(0, colon);
  }
  port = https ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT;
  if (!portText.empty()) {
    unsigned long value = 0;
    for (char c : portText) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + static_cast<unsigned long>(c - '0');
      if (value > 65535) return false;
    }
    port = static_cast<INTERNET_PORT>(value);
  }
  host = util::toWide(name);
  return !host.empty();
}

class WinHttpTransport final : public HttpTransport {
 public:
  explicit WinHttpTransport(const TransportOptions& options)
      : options_(options), proxies_(options.proxies.value_or(ProxyEnvironment::fromProcess())) {
    fromEnvironment_ =
        !proxies_.httpsProxy.empty() || !proxies_.httpProxy.empty() || !proxies_.allProxy.empty();
    // No agent: the platform's requests set their own User-Agent, storage requests none.
    if (fromEnvironment_) {
      session_ = openSession(WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME);
    } else {
      session_ = openSession(kAutomaticProxy, WINHTTP_NO_PROXY_NAME);
      if (session_ == nullptr)
        session_ = openSession(WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME);
    }
  }

  ~WinHttpTransport() override {
    if (session_ != nullptr) WinHttpCloseHandle(session_);
    for (auto& [proxy, session] : proxied_) WinHttpCloseHandle(session);
  }

  util::Result<HttpResponse> roundTrip(const HttpRequest& request) override {
    auto parsed = util::parseURL(request.url);
    if (!parsed) {
      return util::fail(failure(request, logger::maskURLIn(parsed.error().message(), request.url),
                                TransportFailure::Kind::Other));
    }
    if (auto name = unsafeHeaderName(request); !name.empty()) {
      return util::fail(failure(request,
                                fmt::format("invalid header field value for {}", util::quote(name)),
                                TransportFailure::Kind::Other));
    }
    if (parsed->scheme != "http" && parsed->scheme != "https") {
      return util::fail(failure(
          request, fmt::format("unsupported protocol scheme {}", util::quote(parsed->scheme)),
          TransportFailure::Kind::Other));
    }
    if (session_ == nullptr) {
      return util::fail(
          failure(request, "failed to open a WinHTTP session", TransportFailure::Kind::Other));
    }
    if (cancelRequested(request)) {
      return util::fail(failure(request, kCancelledText, TransportFailure::Kind::Cancelled));
    }
    Exchange ex{request};
    ex.end = Clock::now() + options_.timeout;
    if (request.deadline) {
      if (*request.deadline <= Clock::now()) {
        return util::fail(
            failure(request, "context deadline exceeded", TransportFailure::Kind::DeadlinePassed));
      }
      if (*request.deadline < ex.end) {
        ex.end = *request.deadline;
        ex.deadlineBinds = true;
      }
    }
    bool https = parsed->scheme == "https";
    std::wstring host;
    INTERNET_PORT port = 0;
    if (!splitHost(parsed->host, https, host, port)) {
      return util::fail(failure(request, fmt::format("invalid host {}", util::quote(parsed->host)),
                                TransportFailure::Kind::Other));
    }
    std::string target = parsed->path.empty() ? "/" : parsed->path;
    if (parsed->hasQuery) target += "?" + parsed->rawQuery;

    HINTERNET session = session_;
    if (fromEnvironment_) {
      ex.proxy = proxyFor(proxies_, parsed->scheme, parsed->host);
      if (!ex.proxy.empty()) {
        if (options_.debug) {
          options_.debug(fmt::format("Request to {}://{} goes through proxy {}", parsed->scheme,
                                     parsed->host, logger::maskURL(ex.proxy)));
        }
        session = proxiedSession(ex.proxy);
        if (session == nullptr) {
          return util::fail(failure(request, "failed to open a WinHTTP session for the proxy",
                                    TransportFailure::Kind::Other));
        }
      }
    }
    InternetHandle connection(WinHttpConnect(session, host.c_str(), port, 0));
    if (!connection) return util::fail(systemFailure(ex, GetLastError()));
    bool watched = request.cancelled != nullptr || request.cutStalls;
    if (watched) {
      ex.watch.cancelled = request.cancelled;
      if (request.cutStalls) {
        ex.watch.stall.emplace(options_.stallWindow, options_.stallMinimumRate, Clock::now());
        ex.stallText = "the transfer stalled: " + ex.watch.stall->describe();
        ex.stallNeeded = ex.watch.stall->needed();
      }
    }
    for (int fresh = 0;; ++fresh) {
      // WINHTTP_DEFAULT_ACCEPT_TYPES sends no Accept header.
      InternetHandle handle(WinHttpOpenRequest(
          connection.get(), util::toWide(request.method).c_str(), util::toWide(target).c_str(),
          nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
          WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY |
              (https ? WINHTTP_FLAG_SECURE : 0)));
      if (!handle) return util::fail(systemFailure(ex, GetLastError()));
      ex.handle = handle.get();
      ex.connectionDied = false;
      forgetConnection(ex);
      if (auto s = prepare(ex); !s) return util::fail(s.error());

      std::optional<Watching> watching;
      if (watched) {
        ex.watch.handle = ex.handle;
        watching.emplace(watchdog_, ex.watch, handle);
      }
      if (auto s = send(ex); !s) {
        // A kept-alive connection the server closed before answering: sent again once on a
        // fresh one, as libcurl does.
        bool cut = ex.watch.cut.load() != Cut::None;
        if (fresh == 0 && ex.connectionDied && !cut && wasUsedBefore(ex)) continue;
        return util::fail(s.error());
      }
      rememberConnection(ex);
      return receive(ex);
    }
  }

 private:
  struct Exchange {
    const HttpRequest& request;
    HINTERNET handle = nullptr;
    Clock::time_point end;
    bool deadlineBinds = false;
    std::optional<util::Error> readError;
    int64_t sentThisTry = 0;  // body bytes written since the last rewind
    Watchdog::Entry watch;    // watched only when the request can be cancelled or cut when stalled
    std::string stallText;    // "the transfer stalled: less than 1 KiB/s for 60s"
    int64_t stallNeeded = 0;  // bytes a stall window has to move; 0 when stalls are not cut
    std::optional<WINHTTP_CONNECTION_INFO> connection;  // the addresses of this try's connection
    bool connectionDied = false;  // this try failed on a connection closed or reset under it
    std::string proxy;            // the proxy of the environment's variables; empty: direct
  };

  // Whether the connection of the exchange's try carried an earlier exchange's answer (a pooled
  // connection, kept alive), told by its two addresses.
  bool wasUsedBefore(const Exchange& ex) {
    if (!ex.connection) return false;
    std::lock_guard lock(usedMu_);
    return std::any_of(used_.begin(), used_.end(), [&](const WINHTTP_CONNECTION_INFO& c) {
      return sameAddress(c.LocalAddress, ex.connection->LocalAddress) &&
             sameAddress(c.RemoteAddress, ex.connection->RemoteAddress);
    });
  }

  void rememberConnection(const Exchange& ex) {
    if (!ex.connection || wasUsedBefore(ex)) return;
    std::lock_guard lock(usedMu_);
    used_.push_back(*ex.connection);
    if (used_.size() > kRememberedConnections) used_.pop_front();
  }

  // Notes a failed step's error (a connection closed or reset under the try) and hands it back.
  static DWORD noteFailure(Exchange& ex, DWORD code) {
    if (code == ERROR_WINHTTP_CONNECTION_ERROR || code == ERROR_WINHTTP_INVALID_SERVER_RESPONSE) {
      ex.connectionDied = true;
    }
    return code;
  }

  static bool cancelRequested(const HttpRequest& request) {
    return request.cancelled != nullptr && request.cancelled->load(std::memory_order_relaxed);
  }

  static void count(Exchange& ex, int64_t bytes) {
    ex.watch.moved.fetch_add(bytes, std::memory_order_relaxed);
  }

  // The failure of an exchange the watchdog cut, if it did.
  std::optional<util::Error> cutFailure(const Exchange& ex) const {
    switch (ex.watch.cut.load()) {
      case Cut::Cancelled:
        return failure(ex.request, kCancelledText, TransportFailure::Kind::Cancelled);
      case Cut::Stalled:
        return failure(ex.request, ex.stallText, TransportFailure::Kind::Stalled);
      case Cut::None:
        break;
    }
    return std::nullopt;
  }

  // The failure that ends the exchange before its next step, if any: the flag was raised, the
  // watchdog cut the exchange or its time is up.
  std::optional<util::Error> stopBeforeStep(Exchange& ex) const {
    if (auto cut = cutFailure(ex)) return cut;
    if (cancelRequested(ex.request))
      return failure(ex.request, kCancelledText, TransportFailure::Kind::Cancelled);
    if (!limitNextStep(ex)) return systemFailure(ex, ERROR_WINHTTP_TIMEOUT);
    return std::nullopt;
  }

  util::Error failure(const HttpRequest& request, const std::string& detail,
                      TransportFailure::Kind kind) const {
    return util::Error::withDetail(fmt::format("{} {}: {}", methodWord(request.method),
                                               util::quote(logger::maskURL(request.url)), detail),
                                   std::make_shared<TransportFailure>(kind));
  }

  util::Error systemFailure(const Exchange& ex, DWORD code) const {
    // A call that failed because the watchdog closed its handle fails with
    // ERROR_WINHTTP_OPERATION_CANCELLED or ERROR_INVALID_HANDLE: the cut says why.
    if (auto cut = cutFailure(ex)) return *cut;
    auto kind = TransportFailure::Kind::Other;
    std::string detail = errorText(code);
    if (isTimeout(code) || Clock::now() >= ex.end) {
      kind = ex.deadlineBinds ? TransportFailure::Kind::DeadlinePassed
                              : TransportFailure::Kind::Timeout;
      if (ex.deadlineBinds) {
        detail = "context deadline exceeded";
      } else {
        detail = fmt::format("operation timed out after {} milliseconds", options_.timeout.count());
      }
    } else if (code == ERROR_WINHTTP_SECURE_FAILURE) {
      kind = TransportFailure::Kind::Certificate;
    } else if (code == ERROR_WINHTTP_CANNOT_CONNECT || code == ERROR_WINHTTP_NAME_NOT_RESOLVED) {
      kind = TransportFailure::Kind::Connect;
    }
    return failure(ex.request, detail, kind);
  }

  // Bounds the next blocking step by what is left of the exchange's time; false when nothing is.
  bool limitNextStep(const Exchange& ex) const {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(ex.end - Clock::now()).count();
    if (left <= 0) return false;
    int ms = static_cast<int>(std::clamp<int64_t>(left, 1, INT32_MAX));
    WinHttpSetTimeouts(ex.handle, ms, ms, ms, ms);
    DWORD responseMs = static_cast<DWORD>(ms);
    WinHttpSetOption(ex.handle, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &responseMs,
                     sizeof responseMs);
    return true;
  }

  util::Status prepare(Exchange& ex) const {
    DWORD disabled =
        WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_AUTHENTICATION;
    WinHttpSetOption(ex.handle, WINHTTP_OPTION_DISABLE_FEATURE, &disabled, sizeof disabled);
    DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    WinHttpSetOption(ex.handle, WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never);
    DWORD logon = WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH;
    WinHttpSetOption(ex.handle, WINHTTP_OPTION_AUTOLOGON_POLICY, &logon, sizeof logon);
    if (fromEnvironment_) setProxy(ex);

    std::wstring headers;
    for (const auto& [name, value] : ex.request.headers)
      headers += util::toWide(name + ": " + value + "\r\n");
    int64_t size = ex.request.body ? ex.request.body->size() : 0;
    if (size > static_cast<int64_t>(MAXDWORD)) {
      // Too long for WinHttpSendRequest's length argument: the header says it instead.
      headers += util::toWide(fmt::format("Content-Length: {}\r\n", size));
    }
    if (!headers.empty() &&
        !WinHttpAddRequestHeaders(ex.handle, headers.c_str(), static_cast<DWORD>(headers.size()),
                                  WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
      return util::fail(systemFailure(ex, GetLastError()));
    }
    return {};
  }

  // Sends the request head and the whole body; sent anew when WinHTTP asks for it.
  util::Status send(Exchange& ex) {
    const HttpRequest& request = ex.request;
    int64_t size = request.body ? request.body->size() : 0;
    DWORD total = size > static_cast<int64_t>(MAXDWORD) ? WINHTTP_IGNORE_REQUEST_TOTAL_LENGTH
                                                        : static_cast<DWORD>(size);
    for (int attempt = 0;; ++attempt) {
      if (auto stop = stopBeforeStep(ex)) return util::fail(*stop);
      if (ex.sentThisTry > 0 && request.onBodySent) request.onBodySent(-ex.sentThisTry);
      ex.sentThisTry = 0;
      if (request.body && !request.body->rewind()) {
        return util::fail(failure(request, "the request body cannot be sent again",
                                  TransportFailure::Kind::Other));
      }
      if (!WinHttpSendRequest(ex.handle, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA,
                              0, total, 0)) {
        DWORD err = noteFailure(ex, GetLastError());
        if (err == ERROR_WINHTTP_RESEND_REQUEST && attempt < kMaxResends) continue;
        noteConnection(ex);
        return util::fail(systemFailure(ex, err));
      }
      noteConnection(ex);
      if (auto s = writeBody(ex); !s) return s;
      if (auto stop = stopBeforeStep(ex)) return util::fail(*stop);
      if (!WinHttpReceiveResponse(ex.handle, nullptr)) {
        DWORD err = noteFailure(ex, GetLastError());
        if (err == ERROR_WINHTTP_RESEND_REQUEST && attempt < kMaxResends) continue;
        return util::fail(systemFailure(ex, err));
      }
      return {};
    }
  }

  static void forgetConnection(Exchange& ex) {
    ex.connection.reset();
    std::lock_guard lock(ex.watch.connectionMu);
    ex.watch.connection.reset();
  }

  // Notes the addresses of the try's connection, and tells the watchdog for a watched exchange.
  static void noteConnection(Exchange& ex) {
    WINHTTP_CONNECTION_INFO info{};
    info.cbSize = sizeof info;
    DWORD size = sizeof info;
    ex.connection.reset();
    if (WinHttpQueryOption(ex.handle, WINHTTP_OPTION_CONNECTION_INFO, &info, &size)) {
      ex.connection = info;
    }
    if (ex.watch.handle == nullptr) return;
    std::lock_guard lock(ex.watch.connectionMu);
    ex.watch.connection = ex.connection;
  }

  util::Status writeBody(Exchange& ex) {
    if (!ex.request.body) return {};
    size_t chunk = kSendChunk;
    if (ex.stallNeeded > 0) {
      chunk = static_cast<size_t>(
          std::clamp<int64_t>(ex.stallNeeded / 4, 1024, static_cast<int64_t>(kSendChunk)));
    }
    std::string buffer(chunk, '\0');
    while (true) {
      auto n = ex.request.body->read(buffer.data(), buffer.size());
      if (!n) {
        return util::fail(util::Error::wrap(
            fmt::format("{} {}: {}", methodWord(ex.request.method),
                        util::quote(logger::maskURL(ex.request.url)), n.error().message()),
            n.error()));
      }
      if (*n == 0) return {};
      for (size_t done = 0; done < *n;) {
        if (auto stop = stopBeforeStep(ex)) return util::fail(*stop);
        DWORD written = 0;
        if (!WinHttpWriteData(ex.handle, buffer.data() + done, static_cast<DWORD>(*n - done),
                              &written)) {
          return util::fail(systemFailure(ex, noteFailure(ex, GetLastError())));
        }
        done += written;
        ex.sentThisTry += written;
        count(ex, written);
        if (written > 0 && ex.request.onBodySent)
          ex.request.onBodySent(static_cast<int64_t>(written));
      }
    }
  }

  util::Result<HttpResponse> receive(Exchange& ex) {
    HttpResponse response;
    DWORD status = 0;
    DWORD statusSize = sizeof status;
    if (!WinHttpQueryHeaders(ex.handle, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &statusSize,
                             WINHTTP_NO_HEADER_INDEX)) {
      return util::fail(systemFailure(ex, GetLastError()));
    }
    response.status = static_cast<int>(status);
    response.headers = responseHeaders(ex.handle);

    std::array<char, 64 * 1024> buffer{};
    while (true) {
      if (auto stop = stopBeforeStep(ex)) {
        response.bodyError = *stop;
        break;
      }
      // A request that cuts stalls asks first what has arrived and reads only that, so a slow
      // answer counts as moving as its bytes come rather than once a whole buffer is full.
      DWORD want = static_cast<DWORD>(buffer.size());
      if (ex.stallNeeded > 0) {
        DWORD available = 0;
        if (!WinHttpQueryDataAvailable(ex.handle, &available)) {
          response.bodyError = systemFailure(ex, GetLastError());
          break;
        }
        if (available > 0) want = std::min(want, available);
      }
      DWORD n = 0;
      if (!WinHttpReadData(ex.handle, buffer.data(), want, &n)) {
        response.bodyError = systemFailure(ex, GetLastError());
        break;
      }
      if (n == 0) {
        // A connection closed before the announced length arrived is not the end of the body
        // (WinHTTP does not say so everywhere).
        std::string announced = response.header("Content-Length");
        bool bodyless = ex.request.method == "HEAD" || status == 204 || status == 304;
        if (!bodyless && !announced.empty() && std::to_string(response.body.size()) != announced) {
          response.bodyError = failure(ex.request,
                                       fmt::format("transfer closed with {} of {} bytes read",
                                                   response.body.size(), announced),
                                       TransportFailure::Kind::Other);
        }
        break;
      }
      count(ex, n);
      if (response.body.size() + n > options_.maxResponseBody) {
        response.bodyError = util::Error(
            fmt::format("response body larger than {} bytes", options_.maxResponseBody));
        break;
      }
      response.body.append(buffer.data(), n);
    }
    return response;
  }

  // The answer's header fields in the order they came, without the status line.
  static Headers responseHeaders(HINTERNET handle) {
    DWORD size = 0;
    WinHttpQueryHeaders(handle, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                        nullptr, &size, WINHTTP_NO_HEADER_INDEX);
    std::wstring raw(size / sizeof(wchar_t) + 1, L'\0');
    if (!WinHttpQueryHeaders(handle, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                             raw.data(), &size, WINHTTP_NO_HEADER_INDEX)) {
      return {};
    }
    raw.resize(size / sizeof(wchar_t));
    std::string text = util::fromWide(raw);
    Headers headers;
    bool statusLine = true;
    for (size_t start = 0; start < text.size();) {
      size_t end = text.find("\r\n", start);
      if (end == std::string::npos) end = text.size();
      std::string_view line(text.data() + start, end - start);
      start = end + 2;
      if (statusLine) {
        statusLine = false;
        continue;
      }
      size_t colon = line.find(':');
      if (line.empty() || colon == std::string_view::npos) continue;
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
        value.remove_suffix(1);
      headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    return headers;
  }

  // The proxy's host and port, and its user and password when its URL has them.
  static void splitProxy(const std::string& proxy, std::string& authority, std::string& user) {
    auto url = util::parseURL(proxy);
    authority = url ? url->host : proxy;
    user.clear();
    if (size_t at = authority.rfind('@'); at != std::string::npos) {
      user = authority.substr(0, at);
      authority = authority.substr(at + 1);
    }
  }

  // The user and password of the exchange's proxy answer the proxy's challenge.
  static void setProxy(Exchange& ex) {
    if (ex.proxy.empty()) return;
    std::string authority, user;
    splitProxy(ex.proxy, authority, user);
    if (user.empty()) return;
    size_t colon = user.find(':');
    std::wstring name = util::toWide(util::queryUnescape(user.substr(0, colon)));
    std::wstring password = colon == std::string::npos
                                ? std::wstring()
                                : util::toWide(util::queryUnescape(user.substr(colon + 1)));
    WinHttpSetOption(ex.handle, WINHTTP_OPTION_PROXY_USERNAME, name.data(),
                     static_cast<DWORD>(name.size()));
    WinHttpSetOption(ex.handle, WINHTTP_OPTION_PROXY_PASSWORD, password.data(),
                     static_cast<DWORD>(password.size()));
  }

  static HINTERNET openSession(DWORD accessType, LPCWSTR proxy) {
    HINTERNET session = WinHttpOpen(nullptr, accessType, proxy, WINHTTP_NO_PROXY_BYPASS, 0);
    if (session != nullptr) {
      DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
      if (!WinHttpSetOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols,
                            sizeof protocols)) {
        protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;  // systems without TLS 1.3
        WinHttpSetOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols);
      }
    }
    return session;
  }

  // The session whose requests all go through `proxy` (one per proxy, made on first use): a
  // session's named proxy is honoured everywhere, a request's own proxy option not (Wine).
  HINTERNET proxiedSession(const std::string& proxy) {
    std::lock_guard lock(proxiedMu_);
    if (auto it = proxied_.find(proxy); it != proxied_.end()) return it->second;
    std::string authority, user;
    splitProxy(proxy, authority, user);
    HINTERNET session =
        openSession(WINHTTP_ACCESS_TYPE_NAMED_PROXY, util::toWide(authority).c_str());
    if (session != nullptr) proxied_.emplace(proxy, session);
    return session;
  }

  // WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY (Windows 8.1 and later), named here for older headers.
  static constexpr DWORD kAutomaticProxy = 4;

  TransportOptions options_;
  ProxyEnvironment proxies_;
  bool fromEnvironment_ = false;  // proxy variables are set: they decide, not the system
  std::mutex proxiedMu_;
  std::map<std::string, HINTERNET> proxied_;  // guarded by proxiedMu_: the proxies' sessions
  HINTERNET session_ = nullptr;  // thread-safe: WinHTTP sessions serve any number of threads
  Watchdog watchdog_;            // watches no exchange once the transport goes
  std::mutex usedMu_;
  // Connections that carried an answer, latest last; guarded by usedMu_.
  std::deque<WINHTTP_CONNECTION_INFO> used_;
};

}  // namespace

const char* const kCABundleHelp =
    "PEM file of certificate authorities to trust beside the system's (also ORVAK_CA_BUNDLE); "
    "not available on Windows, where the system's certificate store alone decides: import the "
    "authority into \"Trusted Root Certification Authorities\" instead";

util::Status checkCABundle(const std::string& path) {
  return util::fail(util::errorf(
      "a CA bundle ({}) cannot be used on Windows, where the system's certificate store alone "
      "decides which certificates are trusted: import the certificate authority into the store's "
      "\"Trusted Root Certification Authorities\" (certmgr.msc, or certutil -addstore Root FILE) "
      "and leave --ca-bundle and ORVAK_CA_BUNDLE unset",
      util::quote(path)));
}

std::unique_ptr<HttpTransport> systemTransport(const TransportOptions& options) {
  return std::make_unique<WinHttpTransport>(options);
}

}  // namespace orvak::http
