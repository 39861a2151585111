// One exchange of the libcurl backend.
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
// - a request line whose path and query are printable ASCII without spaces is handed over as
//   written (CURLOPT_REQUEST_TARGET), with only the URL's origin for libcurl to parse
//   (CURLOPT_CURLU): libcurl would otherwise parse the whole URL, print it back and print the
//   query twice more, with its own printf that adds one byte at a time (for presigned URLs of
//   several hundred bytes, a tenth of the CPU of many small files). It sends the same bytes for
//   such a target; any other URL (and a plain-HTTP one through a proxy, which gets the whole URL
//   as its target) goes by CURLOPT_URL;
// - TLS peer and host verification are set on explicitly;
// - the transfer-info callback (on only when a request can be cancelled or cut when stalled)
//   checks the cancellation flag and the stall watch; libcurl calls it at least once a second
//   and after every block it moves, and returning non-zero aborts the exchange;
// - DNS answers and TLS sessions are shared between all handles of a transport.

#include "http/curl_exchange.hpp"

#include <algorithm>
#include <string_view>

#include <fmt/format.h>

#include "logger/mask.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"
#include "util/url.hpp"

namespace orvak::http {
namespace {

constexpr const char* kCancelledText = "the transfer was interrupted";

// Whether libcurl would send `target` as it is: every byte printable ASCII and none a space.
bool sentAsWritten(std::string_view target) {
  return std::ranges::all_of(target, [](char c) { return c > ' ' && c < '\x7f'; });
}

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

util::Error failure(const HttpRequest& request, const std::string& detail,
                    TransportFailure::Kind kind) {
  return util::Error::withDetail(fmt::format("{} {}: {}", methodWord(request.method),
                                             util::quote(logger::maskURL(request.url)), detail),
                                 std::make_shared<TransportFailure>(kind));
}

// The read callback of a POST, PUT or PATCH without body.
size_t noBody(char*, size_t, size_t, void*) {
  return 0;
}

}  // namespace

CurlContext::CurlContext(const TransportOptions& opts)
    : options(opts), proxies(opts.proxies.value_or(ProxyEnvironment::fromProcess())) {
  auto lib = curlLibrary();
  if (!lib) {
    loadError_ = lib.error();
    return;
  }
  if (!options.caBundle.empty()) {
    auto authorities = trustedAuthorities(options.caBundle);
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
      loadError_ = util::Error(fmt::format("this system's libcurl cannot take the CA bundle {}: {}",
                                           options.caBundle, (*lib)->easy_strerror(code)));
      return;
    }
  }
  curl_ = *lib;
  share_ = curl_->share_init();
  curl_->share_setopt(share_, CURLSHOPT_LOCKFUNC, &CurlContext::lockShare);
  curl_->share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &CurlContext::unlockShare);
  curl_->share_setopt(share_, CURLSHOPT_USERDATA, this);
  curl_->share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_->share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

CurlContext::~CurlContext() {
  if (curl_ == nullptr) return;
  curl_->share_cleanup(share_);
  for (auto& [origin, parsed] : origins_) curl_->url_cleanup(parsed);
}

CURLU* CurlContext::parsedOrigin(const std::string& origin) const {
  if (curl_ == nullptr || !curl_->hasURL()) return nullptr;
  std::lock_guard lock(originsLock_);
  if (auto it = origins_.find(origin); it != origins_.end()) return it->second;
  // A transport talks to a few hosts; past this many, the rest go by CURLOPT_URL.
  constexpr size_t kOriginsKept = 64;
  if (origins_.size() >= kOriginsKept) return nullptr;
  CURLU* parsed = curl_->url();
  if (parsed != nullptr &&
      curl_->url_set(parsed, CURLUPART_URL, origin.c_str(), CURLU_PATH_AS_IS) != CURLUE_OK) {
    curl_->url_cleanup(parsed);
    parsed = nullptr;
  }
  origins_.emplace(origin, parsed);  // a refused origin is not parsed again either
  return parsed;
}

void CurlContext::lockShare(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  static_cast<CurlContext*>(user)->shareLocks_[static_cast<size_t>(data)].lock();
}

void CurlContext::unlockShare(CURL*, curl_lock_data data, void* user) {
  static_cast<CurlContext*>(user)->shareLocks_[static_cast<size_t>(data)].unlock();
}

CURL* CurlContext::newHandle(Cache cache) const {
  CURL* easy = curl_->easy_init();
  if (easy == nullptr) return nullptr;
  curl_->easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
  curl_->easy_setopt(easy, CURLOPT_SHARE, share_);
  curl_->easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_->easy_setopt(easy, CURLOPT_NOPROXY, "");
  curl_->easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_->easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!authorities_.empty()) {
    curl_blob blob{const_cast<char*>(authorities_.data()), authorities_.size(), CURL_BLOB_NOCOPY};
    curl_->easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
  }
  curl_->easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  // Inside a multi handle, the multi's cache holds the connections (CURLMOPT_MAXCONNECTS) and
  // a handle's own bound would not count.
  if (cache == Cache::OwnHandle) curl_->easy_setopt(easy, CURLOPT_MAXCONNECTS, 1L);
  curl_->easy_setopt(easy, CURLOPT_MAXAGE_CONN,
                     static_cast<long>(options.idleConnectionLifetime.count()));
  curl_->easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_->easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CurlExchange::onHeader);
  curl_->easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlExchange::onWrite);
  curl_->easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &CurlExchange::onTransferInfo);
  return easy;
}

CurlExchange::CurlExchange(const CurlContext& context, const HttpRequest& request)
    : context_(context), request_(request), curl_(context.curl()) {}

CurlExchange::~CurlExchange() {
  if (headers_ != nullptr) curl_->slist_free_all(headers_);
}

util::Status CurlExchange::prepare() {
  const HttpRequest& request = request_;
  if (curl_ == nullptr)
    return util::fail(
        failure(request, context_.loadError()->message(), TransportFailure::Kind::Other));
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
    return util::fail(
        failure(request, fmt::format("unsupported protocol scheme {}", util::quote(parsed->scheme)),
                TransportFailure::Kind::Other));
  }
  timeout_ = context_.options.timeout;
  if (request.deadline) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(*request.deadline - Clock::now());
    if (left.count() <= 0) {
      return util::fail(
          failure(request, "context deadline exceeded", TransportFailure::Kind::DeadlinePassed));
    }
    if (left < timeout_) {
      timeout_ = left;
      deadlineBinds_ = true;
    }
  }
  if (request.cancelled != nullptr && request.cancelled->load()) {
    return util::fail(failure(request, kCancelledText, TransportFailure::Kind::Cancelled));
  }

  origin_ = parsed->scheme + "://" + util::asciiLower(parsed->host);
  proxy_ = proxyFor(context_.proxies, parsed->scheme, parsed->host);
  if ((proxy_.empty() || parsed->scheme == "https") &&
      parsed->host.find('@') == std::string::npos) {
    std::string target = parsed->path.empty() ? "/" : parsed->path;
    if (parsed->hasQuery) target += "?" + parsed->rawQuery;
    if (target.front() == '/' && sentAsWritten(target)) {
      target_ = std::move(target);
      base_ = parsed->scheme + "://" + parsed->host + "/";
    }
  }
  if (!proxy_.empty() && context_.options.debug) {
    context_.options.debug(
        fmt::format("Request to {} goes through proxy {}", origin_, logger::maskURL(proxy_)));
  }
  // A small body is read before a connection is taken: a file that changed since the scan
  // fails here, before any byte of it is sent.
  if (request.body && request.body->size() > 0 && request.body->size() < kInlineBodyLimit) {
    request.body->rewind();
    auto bytes = readWhole(*request.body);
    if (!bytes) return util::fail(bodyReadFailure(request, bytes.error()));
    inlineBody_ = std::move(*bytes);
  }
  return {};
}

void CurlExchange::attach(CURL* easy) {
  const HttpRequest& request = request_;
  if (request.cutStalls)
    stall_.emplace(context_.options.stallWindow, context_.options.stallMinimumRate, Clock::now());
  if (request.body && !inlineBody_) {
    request.body->rewind();
    body_ = request.body.get();
  }
  for (const auto& [name, value] : request.headers) {
    headers_ = curl_->slist_append(headers_, (name + ": " + value).c_str());
  }
  headers_ = curl_->slist_append(headers_, "Expect:");
  headers_ = curl_->slist_append(headers_, "Accept:");
  if (inlineBody_ && findHeader(request.headers, "Content-Type") == request.headers.end())
    headers_ = curl_->slist_append(headers_, "Content-Type:");

  CURLU* origin = target_.empty() ? nullptr : context_.parsedOrigin(base_);
  if (origin != nullptr) {
    curl_->easy_setopt(easy, CURLOPT_URL, base_.c_str());
    curl_->easy_setopt(easy, CURLOPT_CURLU, origin);
    curl_->easy_setopt(easy, CURLOPT_REQUEST_TARGET, target_.c_str());
  } else {
    curl_->easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_->easy_setopt(easy, CURLOPT_CURLU, nullptr);
    curl_->easy_setopt(easy, CURLOPT_REQUEST_TARGET, nullptr);
  }
  curl_->easy_setopt(easy, CURLOPT_PROXY, proxy_.c_str());
  curl_->easy_setopt(easy, CURLOPT_TIMEOUT_MS,
                     static_cast<long>(std::max<int64_t>(timeout_.count(), 1)));
  curl_->easy_setopt(easy, CURLOPT_HTTPHEADER, headers_);
  curl_->easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText_.data());
  curl_->easy_setopt(easy, CURLOPT_HEADERDATA, this);
  curl_->easy_setopt(easy, CURLOPT_WRITEDATA, this);
  // Setting the upload buffer's size frees the buffer the handle kept, and the upload then
  // allocates it again: only bodies larger than libcurl's own 64 KiB buffer pay for that, and
  // they gain larger sends from it. A handle keeps the larger buffer once it has it.
  if (request.body && request.body->size() > kDefaultUploadBuffer)
    curl_->easy_setopt(easy, CURLOPT_UPLOAD_BUFFERSIZE, kLargeUploadBuffer);
  const bool watched = request.cancelled != nullptr || stall_;
  curl_->easy_setopt(easy, CURLOPT_NOPROGRESS, watched ? 0L : 1L);
  curl_->easy_setopt(easy, CURLOPT_XFERINFODATA, this);
  bool sendsBody = request.body != nullptr || request.method == "POST" || request.method == "PUT" ||
                   request.method == "PATCH";
  if (inlineBody_) {
    // Off the upload mode first, which would win over the body in memory.
    curl_->easy_setopt(easy, CURLOPT_UPLOAD, 0L);
    curl_->easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(inlineBody_->size()));
    curl_->easy_setopt(easy, CURLOPT_POSTFIELDS, inlineBody_->data());
    curl_->easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  } else if (sendsBody) {
    curl_->easy_setopt(easy, CURLOPT_UPLOAD, 1L);
    curl_->easy_setopt(easy, CURLOPT_INFILESIZE_LARGE,
                       static_cast<curl_off_t>(request.body ? request.body->size() : 0));
    curl_->easy_setopt(easy, CURLOPT_READFUNCTION, request.body ? &onRead : &noBody);
    curl_->easy_setopt(easy, CURLOPT_READDATA, this);
    curl_->easy_setopt(easy, CURLOPT_SEEKFUNCTION, request.body ? &onSeek : nullptr);
    curl_->easy_setopt(easy, CURLOPT_SEEKDATA, this);
    curl_->easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  } else {
    // Back to a GET without body (which also ends the upload mode of an exchange before),
    // then the method's own name for any other.
    curl_->easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_->easy_setopt(easy, CURLOPT_CUSTOMREQUEST,
                       request.method == "GET" ? nullptr : request.method.c_str());
  }
}

bool CurlExchange::mustCut(Clock::time_point now) {
  if (cancelRequested()) {
    cancelled_ = true;
    return true;
  }
  if (stall_ && stall_->stalled(now)) {
    stalled_ = true;
    return true;
  }
  return false;
}

util::Result<HttpResponse> CurlExchange::finish(CURL* easy, CURLcode code) {
  const HttpRequest& request = request_;
  if (inlineBody_ && request.onBodySent) {
    curl_off_t sent = 0;
    curl_->easy_getinfo(easy, CURLINFO_SIZE_UPLOAD_T, &sent);
    if (sent > 0) request.onBodySent(static_cast<int64_t>(sent));
  }
  // The handle outlives this exchange: it keeps no pointer into it (the next exchange sets its
  // own method, which ends the body in memory).
  curl_->easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
  curl_->easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
  if (inlineBody_) curl_->easy_setopt(easy, CURLOPT_POSTFIELDS, nullptr);
  curl_->slist_free_all(headers_);
  headers_ = nullptr;

  if (code == CURLE_OK) return std::move(response_);

  std::string detail = errorText_[0] != '\0' ? errorText_.data() : curl_->easy_strerror(code);
  auto kind = TransportFailure::Kind::Other;
  if (cancelled_) {
    kind = TransportFailure::Kind::Cancelled;
    detail = kCancelledText;
  } else if (stalled_) {
    kind = TransportFailure::Kind::Stalled;
    detail = "the transfer stalled: " + stall_->describe();
  } else if (code == CURLE_OPERATION_TIMEDOUT) {
    kind =
        deadlineBinds_ ? TransportFailure::Kind::DeadlinePassed : TransportFailure::Kind::Timeout;
  } else if (code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST ||
             code == CURLE_COULDNT_RESOLVE_PROXY) {
    kind = TransportFailure::Kind::Connect;
  } else if (code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_CACERT_BADFILE) {
    kind = TransportFailure::Kind::Certificate;
  }
  if (readError_) return util::fail(bodyReadFailure(request, *readError_));
  if (headersDone_) {
    // The answer's head arrived; its body didn't.
    response_.bodyError = tooLarge_ ? util::Error(fmt::format("response body larger than {} bytes",
                                                              context_.options.maxResponseBody))
                                    : failure(request, detail, kind);
    return std::move(response_);
  }
  return util::fail(failure(request, detail, kind));
}

bool CurlExchange::cancelRequested() const {
  return request_.cancelled != nullptr && request_.cancelled->load(std::memory_order_relaxed);
}

size_t CurlExchange::onRead(char* buffer, size_t size, size_t count, void* user) {
  auto* ex = static_cast<CurlExchange*>(user);
  if (ex->cancelRequested()) {
    ex->cancelled_ = true;
    return CURL_READFUNC_ABORT;
  }
  auto n = ex->body_->read(buffer, size * count);
  if (!n) {
    ex->readError_ = n.error();
    return CURL_READFUNC_ABORT;
  }
  if (*n > 0) {
    ex->sentThisTry_ += static_cast<int64_t>(*n);
    if (ex->request_.onBodySent) ex->request_.onBodySent(static_cast<int64_t>(*n));
  }
  return *n;
}

int CurlExchange::onSeek(void* user, curl_off_t offset, int origin) {
  auto* ex = static_cast<CurlExchange*>(user);
  if (origin != SEEK_SET || offset != 0) return CURL_SEEKFUNC_CANTSEEK;
  if (ex->sentThisTry_ > 0 && ex->request_.onBodySent) ex->request_.onBodySent(-ex->sentThisTry_);
  ex->sentThisTry_ = 0;
  return ex->body_->rewind() ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
}

int CurlExchange::onTransferInfo(void* user, curl_off_t, curl_off_t dlnow, curl_off_t,
                                 curl_off_t ulnow) {
  auto* ex = static_cast<CurlExchange*>(user);
  if (ex->stall_) ex->stall_->observe(static_cast<int64_t>(dlnow + ulnow), Clock::now());
  return ex->mustCut(Clock::now()) ? 1 : 0;
}

size_t CurlExchange::onHeader(char* buffer, size_t size, size_t count, void* user) {
  auto* ex = static_cast<CurlExchange*>(user);
  std::string_view line(buffer, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A new status line (after a 1xx answer): start over.
    ex->response_.headers.clear();
    ex->headersDone_ = false;
    size_t sp = line.find(' ');
    ex->response_.status =
        sp == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(sp + 1, 3)).c_str());
  } else if (line.empty()) {
    ex->headersDone_ = ex->response_.status >= 200;
  } else if (size_t colon = line.find(':'); colon != std::string_view::npos) {
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    ex->response_.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  return size * count;
}

size_t CurlExchange::onWrite(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<CurlExchange*>(user);
  size_t n = size * count;
  if (ex->response_.body.size() + n > ex->context_.options.maxResponseBody) {
    ex->tooLarge_ = true;
    return 0;
  }
  ex->response_.body.append(data, n);
  return n;
}

const char* const kCABundleHelp =
    "PEM file of certificate authorities to trust beside the system's (also ORVAK_CA_BUNDLE)";

util::Status checkCABundle(const std::string& path) {
  auto bundle = readCABundle(path);
  if (!bundle) return util::fail(bundle.error());
  return {};
}

}  // namespace orvak::http
