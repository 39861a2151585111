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
// - WINHTTP_ACCESS_TYPE_NO_PROXY ignores the system's and the environment's proxy settings;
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
// - the cancellation flag is checked before every blocking step (each write of the body and
//   each read of the answer);
// - a request that cuts stalls bounds each blocking step also by the end of its stall window,
//   and writes its body in pieces small enough for a link at the minimum rate to pass one well
//   within a window; a step cut at the window's end with too few bytes moved is a stall.

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <array>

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
constexpr const char* kCancelledText = "the transfer was interrupted";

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

 private:
  HINTERNET h_;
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
  std::string name = authority.substr(authority.rfind('@') == std::string::npos ? 0 : authority.rfind('@') + 1);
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
  explicit WinHttpTransport(const TransportOptions& options) : options_(options) {
    // No agent: the platform's requests set their own User-Agent, storage requests none.
    session_ = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                           WINHTTP_NO_PROXY_BYPASS, 0);
    if (session_ != nullptr) {
      DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
      if (!WinHttpSetOption(session_, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols,
                            sizeof protocols)) {
        protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;  // systems without TLS 1.3
        WinHttpSetOption(session_, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols);
      }
    }
  }

  ~WinHttpTransport() override {
    if (session_ != nullptr) WinHttpCloseHandle(session_);
  }

  util::Result<HttpResponse> RoundTrip(const HttpRequest& request) override {
    auto parsed = util::parseURL(request.url);
    if (!parsed) {
      return util::fail(failure(request, logger::MaskURLIn(parsed.error().message(), request.url),
                                TransportFailure::Kind::Other));
    }
    if (auto name = unsafeHeaderName(request); !name.empty()) {
      return util::fail(failure(request, fmt::format("invalid header field value for {}", util::quote(name)),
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
    if (request.cutStalls) ex.stall.emplace(options_.stallWindow, options_.stallMinimumRate, Clock::now());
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

    InternetHandle connection(WinHttpConnect(session_, host.c_str(), port, 0));
    if (!connection) return util::fail(systemFailure(ex, GetLastError()));
    // WINHTTP_DEFAULT_ACCEPT_TYPES sends no Accept header.
    InternetHandle handle(WinHttpOpenRequest(
        connection.get(), util::toWide(request.method).c_str(), util::toWide(target).c_str(),
        nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
        WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY |
            (https ? WINHTTP_FLAG_SECURE : 0)));
    if (!handle) return util::fail(systemFailure(ex, GetLastError()));
    ex.handle = handle.get();
    if (auto s = prepare(ex); !s) return util::fail(s.error());

    if (auto s = send(ex); !s) return util::fail(s.error());
    return receive(ex);
  }

 private:
  struct Exchange {
    const HttpRequest& request;
    HINTERNET handle = nullptr;
    Clock::time_point end;
    bool deadlineBinds = false;
    std::optional<util::Error> readError;
    int64_t sentThisTry = 0;  // body bytes written since the last rewind
    int64_t moved = 0;        // bytes sent and received, for the stall watch
    std::optional<StallWatch> stall;
  };

  static bool cancelRequested(const HttpRequest& request) {
    return request.cancelled != nullptr && request.cancelled->load(std::memory_order_relaxed);
  }

  void count(Exchange& ex, int64_t bytes) const {
    ex.moved += bytes;
    if (ex.stall) ex.stall->observe(ex.moved, Clock::now());
  }

  // The failure that ends the exchange before its next step, if any: the flag was raised, the
  // exchange stalled or its time is up.
  std::optional<util::Error> stopBeforeStep(Exchange& ex) const {
    if (cancelRequested(ex.request)) return failure(ex.request, kCancelledText, TransportFailure::Kind::Cancelled);
    if (ex.stall && ex.stall->stalled(Clock::now())) return stallFailure(ex);
    if (!limitNextStep(ex)) return systemFailure(ex, ERROR_WINHTTP_TIMEOUT);
    return std::nullopt;
  }

  util::Error stallFailure(const Exchange& ex) const {
    return failure(ex.request, "the transfer stalled: " + ex.stall->describe(), TransportFailure::Kind::Stalled);
  }

  util::Error failure(const HttpRequest& request, const std::string& detail,
                      TransportFailure::Kind kind) const {
    return util::Error::withDetail(fmt::format("{} {}: {}", methodWord(request.method),
                                               util::quote(logger::MaskURL(request.url)), detail),
                                   std::make_shared<TransportFailure>(kind));
  }

  util::Error systemFailure(const Exchange& ex, DWORD code) const {
    if (ex.stall && ex.stall->stalled(Clock::now()) && (isTimeout(code) || code == ERROR_WINHTTP_OPERATION_CANCELLED)) {
      return stallFailure(ex);
    }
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
    } else if (code == ERROR_WINHTTP_CANNOT_CONNECT || code == ERROR_WINHTTP_NAME_NOT_RESOLVED) {
      kind = TransportFailure::Kind::Connect;
    }
    return failure(ex.request, detail, kind);
  }

  // Bounds the next blocking step by what is left of the exchange's time; false when nothing is.
  bool limitNextStep(const Exchange& ex) const {
    auto stepEnd = ex.end;
    if (ex.stall) stepEnd = std::min(stepEnd, ex.stall->windowEnd());
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(stepEnd - Clock::now()).count();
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
        DWORD err = GetLastError();
        if (err == ERROR_WINHTTP_RESEND_REQUEST && attempt < kMaxResends) continue;
        return util::fail(systemFailure(ex, err));
      }
      if (auto s = writeBody(ex); !s) return s;
      if (auto stop = stopBeforeStep(ex)) return util::fail(*stop);
      if (!WinHttpReceiveResponse(ex.handle, nullptr)) {
        DWORD err = GetLastError();
        if (err == ERROR_WINHTTP_RESEND_REQUEST && attempt < kMaxResends) continue;
        return util::fail(systemFailure(ex, err));
      }
      return {};
    }
  }

  util::Status writeBody(Exchange& ex) {
    if (!ex.request.body) return {};
    size_t chunk = kSendChunk;
    if (ex.stall) chunk = static_cast<size_t>(std::clamp<int64_t>(ex.stall->needed() / 4, 1024, static_cast<int64_t>(kSendChunk)));
    std::string buffer(chunk, '\0');
    while (true) {
      auto n = ex.request.body->read(buffer.data(), buffer.size());
      if (!n) {
        return util::fail(util::Error::wrap(
            fmt::format("{} {}: {}", methodWord(ex.request.method),
                        util::quote(logger::MaskURL(ex.request.url)), n.error().message()),
            n.error()));
      }
      if (*n == 0) return {};
      for (size_t done = 0; done < *n;) {
        if (auto stop = stopBeforeStep(ex)) return util::fail(*stop);
        DWORD written = 0;
        if (!WinHttpWriteData(ex.handle, buffer.data() + done, static_cast<DWORD>(*n - done),
                              &written)) {
          return util::fail(systemFailure(ex, GetLastError()));
        }
        done += written;
        ex.sentThisTry += written;
        count(ex, written);
        if (written > 0 && ex.request.onBodySent) ex.request.onBodySent(static_cast<int64_t>(written));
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
      if (ex.stall) {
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

  TransportOptions options_;
  HINTERNET session_ = nullptr;  // thread-safe: WinHTTP sessions serve any number of threads
};

}  // namespace

std::unique_ptr<HttpTransport> NewHttpTransport(const TransportOptions& options) {
  return std::make_unique<WinHttpTransport>(options);
}

}  // namespace orvak::http
