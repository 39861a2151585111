// libcurl backend of the HTTP transport.
//
// libcurl is adjusted in these places to give the wire form the tool promises:
// - the body is always sent with CURLOPT_UPLOAD and an explicit CURLOPT_INFILESIZE_LARGE, so
//   every request with a body carries its exact Content-Length and never chunked coding
//   (CUSTOMREQUEST keeps the method, POST included); a PUT or POST without body sends
//   "Content-Length: 0";
// - a body smaller than libcurl's first send (`kInlineBodyLimit`) is read whole before the
//   exchange and handed over with CURLOPT_POSTFIELDS (and its own method): libcurl then sends
//   it in the same write as the head, where a streamed body always takes a write of its own
//   (two sends and two packets per small file otherwise). Its bytes are reported once, when
//   the exchange ends, as many as libcurl sent; a body libcurl sends again from memory is not
//   read again. libcurl's form Content-Type is removed when the request sets none;
// - the "Expect:" and "Accept:" headers libcurl adds on its own are removed;
// - the proxy is decided by proxyFor() and set on each exchange (CURLOPT_PROXY, "" for none),
//   with CURLOPT_NOPROXY "" so that libcurl applies no list of its own on top;
// - a CA bundle is handed over in memory (CURLOPT_CAINFO_BLOB) together with the system's
//   bundle file, so its authorities are trusted beside the system's, not instead of them;
// - no Accept-Encoding is set, so nothing compressed is asked for or decoded;
// - redirects are not followed;
// - CURLOPT_PATH_AS_IS sends the path as given: "." and ".." segments are never collapsed;
// - TLS peer and host verification are set on explicitly;
// - the transfer-info callback (on only when a request can be cancelled or cut when stalled)
//   checks the cancellation flag and the stall watch; libcurl calls it at least once a second
//   and after every block it moves, and returning non-zero aborts the exchange;
// - the connection pool is a set of idle easy handles per origin (scheme, host and port), each
//   handle keeping at most one connection (CURLOPT_MAXCONNECTS 1): an exchange takes a handle
//   of its own origin (the one its thread used last, when idle) or a new one, never one
//   connected elsewhere (libcurl would close that connection and open another, and the origin
//   it left would have to connect again too); at most `maxIdleConnectionsPerHost` are kept per
//   origin, none longer than the idle lifetime (also CURLOPT_MAXAGE_CONN); DNS and TLS sessions
//   are shared between handles.

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <thread>
#include <unordered_map>

#include <fmt/format.h>

#include "http/curl_library.hpp"
#include "http/http_transport.hpp"
#include "http/proxy.hpp"
#include "http/stall_watch.hpp"
#include "logger/mask.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"
#include "util/url.hpp"

namespace orvak::http {
namespace {

// Exchange state seen by the libcurl callbacks.
struct Exchange {
  const HttpRequest* request = nullptr;
  BodySource* body = nullptr;
  int64_t sentThisTry = 0;  // body bytes handed to libcurl since the last rewind
  std::optional<StallWatch> stall;
  bool cancelled = false;  // the exchange was cut through the request's flag
  bool stalled = false;    // ... or by the stall watch
  std::optional<util::Error> readError;
  HttpResponse response;
  bool headersDone = false;
  size_t bodyLimit = 0;
  bool tooLarge = false;
};

bool cancelRequested(const Exchange& ex) {
  return ex.request->cancelled != nullptr && ex.request->cancelled->load(std::memory_order_relaxed);
}

size_t onRead(char* buffer, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  if (cancelRequested(*ex)) {
    ex->cancelled = true;
    return CURL_READFUNC_ABORT;
  }
  auto n = ex->body->read(buffer, size * count);
  if (!n) {
    ex->readError = n.error();
    return CURL_READFUNC_ABORT;
  }
  if (*n > 0) {
    ex->sentThisTry += static_cast<int64_t>(*n);
    if (ex->request->onBodySent) ex->request->onBodySent(static_cast<int64_t>(*n));
  }
  return *n;
}

// The read callback of a POST, PUT or PATCH without body.
size_t noBody(char*, size_t, size_t, void*) {
  return 0;
}

int onSeek(void* user, curl_off_t offset, int origin) {
  auto* ex = static_cast<Exchange*>(user);
  if (origin != SEEK_SET || offset != 0) return CURL_SEEKFUNC_CANTSEEK;
  if (ex->sentThisTry > 0 && ex->request->onBodySent) ex->request->onBodySent(-ex->sentThisTry);
  ex->sentThisTry = 0;
  return ex->body->rewind() ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
}

int onTransferInfo(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
  auto* ex = static_cast<Exchange*>(user);
  if (cancelRequested(*ex)) {
    ex->cancelled = true;
    return 1;
  }
  if (ex->stall) {
    auto now = Clock::now();
    ex->stall->observe(static_cast<int64_t>(dlnow + ulnow), now);
    if (ex->stall->stalled(now)) {
      ex->stalled = true;
      return 1;
    }
  }
  return 0;
}

size_t onHeader(char* buffer, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  std::string_view line(buffer, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A new status line (after a 1xx answer): start over.
    ex->response.headers.clear();
    ex->headersDone = false;
    size_t sp = line.find(' ');
    ex->response.status =
        sp == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(sp + 1, 3)).c_str());
  } else if (line.empty()) {
    ex->headersDone = ex->response.status >= 200;
  } else if (size_t colon = line.find(':'); colon != std::string_view::npos) {
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    ex->response.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  return size * count;
}

size_t onWrite(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  size_t n = size * count;
  if (ex->response.body.size() + n > ex->bodyLimit) {
    ex->tooLarge = true;
    return 0;
  }
  ex->response.body.append(data, n);
  return n;
}

constexpr const char* kCancelledText = "the transfer was interrupted";

// Where Linux distributions keep the system's bundle of certificate authorities.
constexpr const char* kSystemBundles[] = {
    "/etc/ssl/certs/ca-certificates.crt",  // Debian, Ubuntu, Arch
    "/etc/pki/tls/certs/ca-bundle.crt",    // Fedora, RHEL
    "/etc/ssl/ca-bundle.pem",              // openSUSE
    "/etc/ssl/cert.pem",                   // Alpine
};

util::Result<std::string> readCABundle(const std::string& caBundle) {
  auto own = util::readFile(caBundle);
  if (!own) {
    return util::fail(
        util::errorf("failed to read the CA bundle {}: {}", util::quote(caBundle), own.error()));
  }
  if (own->find("-----BEGIN CERTIFICATE-----") == std::string::npos) {
    return util::fail(
        util::errorf("the CA bundle {} holds no PEM certificate (a block beginning "
                     "\"-----BEGIN CERTIFICATE-----\"): name a PEM file of certificate authorities",
                     util::quote(caBundle)));
  }
  return own;
}

// The authorities to trust when a CA bundle is given: the bundle's, then the system's.
util::Result<std::string> trustedAuthorities(const std::string& caBundle) {
  auto own = readCABundle(caBundle);
  if (!own) return util::fail(own.error());
  std::string all = std::move(*own);
  for (const char* path : kSystemBundles) {
    if (auto system = util::readFile(path)) {
      all += "\n";
      all += *system;
      break;
    }
  }
  return all;
}

constexpr int64_t kDefaultUploadBuffer = 64 * 1024;  // libcurl's when none is set
constexpr long kLargeUploadBuffer = 256L * 1024;
// libcurl sends a body from memory in the head's write when it is smaller than this.
constexpr int64_t kInlineBodyLimit = 64 * 1024;

// The whole body of a small request, read before the exchange.
util::Result<std::string> readWhole(BodySource& body) {
  std::string bytes(static_cast<size_t>(body.size()), '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    auto n = body.read(bytes.data() + got, bytes.size() - got);
    if (!n) return util::fail(n.error());
    if (*n == 0) {
      return util::fail(
          util::Error(fmt::format("the body ended after {} of its {} bytes", got, bytes.size())));
    }
    got += *n;
  }
  return bytes;
}

// "Put", "Get" as the method appears in transport errors.
std::string methodWord(const std::string& method) {
  std::string out = util::asciiLower(method);
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z')
    out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

// A body that could not be read, as the exchange's error.
util::Error bodyReadFailure(const HttpRequest& request, const util::Error& cause) {
  return util::Error::wrap(fmt::format("{} {}: {}", methodWord(request.method),
                                       util::quote(logger::maskURL(request.url)), cause.message()),
                           cause);
}

class CurlTransport final : public HttpTransport {
 public:
  explicit CurlTransport(const TransportOptions& options)
      : options_(options), proxies_(options.proxies.value_or(ProxyEnvironment::fromProcess())) {
    auto lib = curlLibrary();
    if (!lib) {
      loadError_ = lib.error();
      return;
    }
    if (!options_.caBundle.empty()) {
      auto authorities = trustedAuthorities(options_.caBundle);
      if (!authorities) {
        loadError_ = authorities.error();
        return;
      }
      authorities_ = std::move(*authorities);
      CURL* probe = (*lib)->easy_init();
      curl_blob blob{authorities_.data(), authorities_.size(), CURL_BLOB_NOCOPY};
      CURLcode code = (*lib)->easy_setopt(probe, CURLOPT_CAINFO_BLOB, &blob);
      (*lib)->easy_cleanup(probe);
      if (code != CURLE_OK) {
        loadError_ =
            util::Error(fmt::format("this system's libcurl cannot take the CA bundle {}: {}",
                                    options_.caBundle, (*lib)->easy_strerror(code)));
        return;
      }
    }
    curl_ = *lib;
    share_ = curl_->share_init();
    curl_->share_setopt(share_, CURLSHOPT_LOCKFUNC, &CurlTransport::lockShare);
    curl_->share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &CurlTransport::unlockShare);
    curl_->share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_->share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_->share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }

  ~CurlTransport() override {
    if (curl_ == nullptr) return;
    for (auto& [origin, handles] : idle_) {
      for (auto& h : handles) curl_->easy_cleanup(h.easy);
    }
    curl_->share_cleanup(share_);
  }

  util::Result<HttpResponse> roundTrip(const HttpRequest& request) override {
    if (curl_ == nullptr)
      return util::fail(failure(request, loadError_->message(), TransportFailure::Kind::Other));
    if (auto name = unsafeHeaderName(request); !name.empty()) {
      return util::fail(failure(request,
                                fmt::format("invalid header field value for {}", util::quote(name)),
                                TransportFailure::Kind::Other));
    }
    auto parsed = util::parseURL(request.url);
    if (!parsed) {
      return util::fail(failure(request, logger::maskURLIn(parsed.error().message(), request.url),
                                TransportFailure::Kind::Other));
    }
    if (parsed->scheme != "http" && parsed->scheme != "https") {
      return util::fail(failure(
          request, fmt::format("unsupported protocol scheme {}", util::quote(parsed->scheme)),
          TransportFailure::Kind::Other));
    }
    auto timeout = options_.timeout;
    bool deadlineBinds = false;
    if (request.deadline) {
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(*request.deadline - Clock::now());
      if (left.count() <= 0) {
        return util::fail(
            failure(request, "context deadline exceeded", TransportFailure::Kind::DeadlinePassed));
      }
      if (left < timeout) {
        timeout = left;
        deadlineBinds = true;
      }
    }

    if (request.cancelled != nullptr && request.cancelled->load()) {
      return util::fail(failure(request, kCancelledText, TransportFailure::Kind::Cancelled));
    }

    std::string origin = parsed->scheme + "://" + util::asciiLower(parsed->host);
    const std::string proxy = proxyFor(proxies_, parsed->scheme, parsed->host);
    if (!proxy.empty() && options_.debug) {
      options_.debug(
          fmt::format("Request to {} goes through proxy {}", origin, logger::maskURL(proxy)));
    }
    // A small body is read before a connection is taken: a file that changed since the scan
    // fails here, before any byte of it is sent.
    std::optional<std::string> inlineBody;
    if (request.body && request.body->size() > 0 && request.body->size() < kInlineBodyLimit) {
      request.body->rewind();
      auto bytes = readWhole(*request.body);
      if (!bytes) return util::fail(bodyReadFailure(request, bytes.error()));
      inlineBody = std::move(*bytes);
    }
    CURL* easy = acquire(origin);
    Exchange ex;
    ex.request = &request;
    ex.bodyLimit = options_.maxResponseBody;
    if (request.cutStalls)
      ex.stall.emplace(options_.stallWindow, options_.stallMinimumRate, Clock::now());
    if (request.body && !inlineBody) {
      request.body->rewind();
      ex.body = request.body.get();
    }
    curl_slist* headers = nullptr;
    for (const auto& [name, value] : request.headers) {
      headers = curl_->slist_append(headers, (name + ": " + value).c_str());
    }
    headers = curl_->slist_append(headers, "Expect:");
    headers = curl_->slist_append(headers, "Accept:");
    if (inlineBody && findHeader(request.headers, "Content-Type") == request.headers.end())
      headers = curl_->slist_append(headers, "Content-Type:");
    char errbuf[CURL_ERROR_SIZE] = {0};

    curl_->easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_->easy_setopt(easy, CURLOPT_PROXY, proxy.c_str());
    curl_->easy_setopt(easy, CURLOPT_TIMEOUT_MS,
                       static_cast<long>(std::max<int64_t>(timeout.count(), 1)));
    curl_->easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_->easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf);
    curl_->easy_setopt(easy, CURLOPT_HEADERDATA, &ex);
    curl_->easy_setopt(easy, CURLOPT_WRITEDATA, &ex);
    // Setting the upload buffer's size frees the buffer the handle kept, and the upload then
    // allocates it again: only bodies larger than libcurl's own 64 KiB buffer pay for that, and
    // they gain larger sends from it. A handle keeps the larger buffer once it has it.
    if (request.body && request.body->size() > kDefaultUploadBuffer)
      curl_->easy_setopt(easy, CURLOPT_UPLOAD_BUFFERSIZE, kLargeUploadBuffer);
    const bool watched = request.cancelled != nullptr || ex.stall;
    curl_->easy_setopt(easy, CURLOPT_NOPROGRESS, watched ? 0L : 1L);
    curl_->easy_setopt(easy, CURLOPT_XFERINFODATA, &ex);
    bool sendsBody = request.body != nullptr || request.method == "POST" ||
                     request.method == "PUT" || request.method == "PATCH";
    if (inlineBody) {
      // Off the upload mode first, which would win over the body in memory.
      curl_->easy_setopt(easy, CURLOPT_UPLOAD, 0L);
      curl_->easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(inlineBody->size()));
      curl_->easy_setopt(easy, CURLOPT_POSTFIELDS, inlineBody->data());
      curl_->easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    } else if (sendsBody) {
      curl_->easy_setopt(easy, CURLOPT_UPLOAD, 1L);
      curl_->easy_setopt(easy, CURLOPT_INFILESIZE_LARGE,
                         static_cast<curl_off_t>(request.body ? request.body->size() : 0));
      curl_->easy_setopt(easy, CURLOPT_READFUNCTION, request.body ? &onRead : &noBody);
      curl_->easy_setopt(easy, CURLOPT_READDATA, &ex);
      curl_->easy_setopt(easy, CURLOPT_SEEKFUNCTION, request.body ? &onSeek : nullptr);
      curl_->easy_setopt(easy, CURLOPT_SEEKDATA, &ex);
      curl_->easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    } else {
      // Back to a GET without body (which also ends the upload mode of an exchange before),
      // then the method's own name for any other.
      curl_->easy_setopt(easy, CURLOPT_HTTPGET, 1L);
      curl_->easy_setopt(easy, CURLOPT_CUSTOMREQUEST,
                         request.method == "GET" ? nullptr : request.method.c_str());
    }

    CURLcode code = curl_->easy_perform(easy);
    if (inlineBody && request.onBodySent) {
      curl_off_t sent = 0;
      curl_->easy_getinfo(easy, CURLINFO_SIZE_UPLOAD_T, &sent);
      if (sent > 0) request.onBodySent(static_cast<int64_t>(sent));
    }
    // The handle outlives this exchange: it keeps no pointer into it (the next exchange sets its
    // own method, which ends the body in memory).
    curl_->easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
    curl_->easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
    if (inlineBody) curl_->easy_setopt(easy, CURLOPT_POSTFIELDS, nullptr);
    curl_->slist_free_all(headers);

    if (code == CURLE_OK) {
      release(easy, origin);
      return std::move(ex.response);
    }
    curl_->easy_cleanup(easy);  // its connection is in an unknown state

    std::string detail = errbuf[0] != '\0' ? errbuf : curl_->easy_strerror(code);
    auto kind = TransportFailure::Kind::Other;
    if (ex.cancelled) {
      kind = TransportFailure::Kind::Cancelled;
      detail = kCancelledText;
    } else if (ex.stalled) {
      kind = TransportFailure::Kind::Stalled;
      detail = "the transfer stalled: " + ex.stall->describe();
    } else if (code == CURLE_OPERATION_TIMEDOUT) {
      kind =
          deadlineBinds ? TransportFailure::Kind::DeadlinePassed : TransportFailure::Kind::Timeout;
    } else if (code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST ||
               code == CURLE_COULDNT_RESOLVE_PROXY) {
      kind = TransportFailure::Kind::Connect;
    } else if (code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_CACERT_BADFILE) {
      kind = TransportFailure::Kind::Certificate;
    }
    if (ex.readError) return util::fail(bodyReadFailure(request, *ex.readError));
    if (ex.headersDone) {
      // The answer's head arrived; its body didn't.
      ex.response.bodyError =
          ex.tooLarge ? util::Error(fmt::format("response body larger than {} bytes", ex.bodyLimit))
                      : failure(request, detail, kind);
      return std::move(ex.response);
    }
    return util::fail(failure(request, detail, kind));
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

  static util::Error failure(const HttpRequest& request, const std::string& detail,
                             TransportFailure::Kind kind) {
    return util::Error::withDetail(fmt::format("{} {}: {}", methodWord(request.method),
                                               util::quote(logger::maskURL(request.url)), detail),
                                   std::make_shared<TransportFailure>(kind));
  }

  static void lockShare(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<CurlTransport*>(user)->shareLocks_[static_cast<size_t>(data)].lock();
  }
  static void unlockShare(CURL*, curl_lock_data data, void* user) {
    static_cast<CurlTransport*>(user)->shareLocks_[static_cast<size_t>(data)].unlock();
  }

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
            return now - h.since < options_.idleConnectionLifetime;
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
          return now - h.since < options_.idleConnectionLifetime;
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
    return found != nullptr ? found : newHandle();
  }

  // A handle with the options every exchange shares; each exchange sets the rest, all of them,
  // so nothing of the exchange before carries over.
  CURL* newHandle() {
    CURL* easy = curl_->easy_init();
    if (easy == nullptr) return nullptr;
    curl_->easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
    curl_->easy_setopt(easy, CURLOPT_SHARE, share_);
    curl_->easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_->easy_setopt(easy, CURLOPT_NOPROXY, "");
    curl_->easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_->easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!authorities_.empty()) {
      curl_blob blob{authorities_.data(), authorities_.size(), CURL_BLOB_NOCOPY};
      curl_->easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
    }
    curl_->easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_->easy_setopt(easy, CURLOPT_MAXCONNECTS, 1L);
    curl_->easy_setopt(easy, CURLOPT_MAXAGE_CONN,
                       static_cast<long>(options_.idleConnectionLifetime.count()));
    curl_->easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_->easy_setopt(easy, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_->easy_setopt(easy, CURLOPT_WRITEFUNCTION, &onWrite);
    curl_->easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &onTransferInfo);
    return easy;
  }

  void release(CURL* easy, const std::string& origin) {
    CURL* evicted = nullptr;
    {
      std::lock_guard lock(mu_);
      auto& handles = idle_[origin];
      handles.push_back({easy, Clock::now(), std::this_thread::get_id()});
      if (handles.size() > options_.maxIdleConnectionsPerHost) {
        evicted = handles.front().easy;
        handles.erase(handles.begin());
      }
    }
    if (evicted != nullptr) curl_->easy_cleanup(evicted);
  }

  TransportOptions options_;
  ProxyEnvironment proxies_;
  std::string authorities_;            // the CA bundle's and the system's, when a bundle is given
  const CurlLibrary* curl_ = nullptr;  // none when libcurl could not be loaded
  std::optional<util::Error> loadError_;
  CURLSH* share_ = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> shareLocks_;
  std::mutex mu_;
  // Guarded by mu_: the idle handles of each origin, oldest first, and when to look for
  // expired ones next.
  std::unordered_map<std::string, std::vector<IdleHandle>> idle_;
  Clock::time_point nextExpiryCheck_{};
};

}  // namespace

const char* const kCABundleHelp =
    "PEM file of certificate authorities to trust beside the system's (also ORVAK_CA_BUNDLE)";

util::Status checkCABundle(const std::string& path) {
  auto bundle = readCABundle(path);
  if (!bundle) return util::fail(bundle.error());
  return {};
}

std::unique_ptr<HttpTransport> systemTransport(const TransportOptions& options) {
  return std::make_unique<CurlTransport>(options);
}

}  // namespace orvak::http
