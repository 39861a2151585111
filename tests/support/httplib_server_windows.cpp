// The small HTTP/1.1 server of the Windows test programs (support/windows/httplib.h).
#include <httplib.h>

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>

namespace httplib {
namespace detail {

// Orders strings without regard to case: each character is lowered before comparing, so
// "Content-Type" and "content-type" are equivalent, neither being less than the other. The lambda
// takes unsigned char because tolower is undefined for negative values other than EOF.
bool ci::operator()(const std::string& a, const std::string& b) const {
  return std::lexicographical_compare(
      a.begin(), a.end(), b.begin(), b.end(),
      [](unsigned char x, unsigned char y) { return std::tolower(x) < std::tolower(y); });
}

}  // namespace detail

namespace {

constexpr uintptr_t kNoSocket = static_cast<uintptr_t>(INVALID_SOCKET);

// Has to run before the first socket call. If WSAStartup fails, the exception leaves the once flag
// unset, so a later call tries again.
void startWinsock() {
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) throw std::runtime_error("WSAStartup failed");
  });
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Undoes percent encoding: "a%20b" gives 2 * 16 + 0 = 32, a space. An escape that is cut short or
// has a non-hex digit, such as "%4" or "%zz", is copied as it stands. The plus sign becomes a
// space only where the caller asks for it, which serve does for the query but not for the path.
std::string decode(std::string_view s, bool plusIsSpace) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
      // Together with the loop's own increment this passes all three characters of the escape.
      i += 2;
    } else if (s[i] == '+' && plusIsSpace) {
      out += ' ';
    } else {
      out += s[i];
    }
  }
  return out;
}

const char* reason(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 204:
      return "No Content";
    case 302:
      return "Found";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 409:
      return "Conflict";
    case 411:
      return "Length Required";
    case 413:
      return "Payload Too Large";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

// Waits until the socket is readable or the server stops (a blocking call on a socket that
// another thread shuts down or closes does not return everywhere, Wine included).
bool waitReadable(SOCKET s, const std::atomic<bool>& running) {
  // select overwrites the set, so it is rebuilt on each pass. It waits 50,000 microseconds (50 ms)
  // at most, which bounds how late a stop is noticed. False means either a stop or a select error,
  // so callers that loop have to look at the flag again.
  while (running) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s, &readable);
    timeval wait{0, 50'000};
    int n = select(0, &readable, nullptr, nullptr, &wait);
    if (n != 0) return n > 0;
  }
  return false;
}

// Buffered reads of one connection.
class Reader {
 public:
  // Keeps a reference to the flag, so its owner has to outlive the reader.
  Reader(SOCKET s, const std::atomic<bool>& running) : s_(s), running_(running) {}

  // One line without its CRLF; false at the end of the stream.
  bool line(std::string& out) {
    // Bytes received beyond the line stay in the buffer for the next call, be it the next header,
    // the body or a following request.
    while (true) {
      size_t eol = buf_.find("\r\n", pos_);
      if (eol != std::string::npos) {
        out = buf_.substr(pos_, eol - pos_);
        pos_ = eol + 2;
        return true;
      }
      if (!fill()) return false;
    }
  }

  // Appends to the output instead of replacing it, which lets serve collect several chunks in one
  // body. It consumes nothing until all n bytes have arrived.
  bool bytes(size_t n, std::string& out) {
    while (buf_.size() - pos_ < n) {
      if (!fill()) return false;
    }
    out.append(buf_, pos_, n);
    pos_ += n;
    return true;
  }

 private:
  // Drops the consumed bytes first, so an offset into the buffer found before this call is no
  // longer valid after it. False covers a stop, a closed connection and a receive error alike.
  bool fill() {
    if (pos_ > 0) {
      buf_.erase(0, pos_);
      pos_ = 0;
    }
    char chunk[65536];
    if (!waitReadable(s_, running_)) return false;
    int n = recv(s_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buf_.append(chunk, static_cast<size_t>(n));
    return true;
  }

  SOCKET s_;
  const std::atomic<bool>& running_;
  std::string buf_;
  size_t pos_ = 0;
};

// send may accept only part of the data, so the loop goes on from the bytes already taken. Each
// call offers at most 1 << 20 bytes, which keeps the length within an int; 2.5 MiB therefore takes
// at least three calls.
bool sendAll(SOCKET s, const std::string& data) {
  for (size_t done = 0; done < data.size();) {
    int n = send(s, data.data() + done,
                 static_cast<int>(std::min<size_t>(data.size() - done, 1 << 20)), 0);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string trim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
  size_t start = s.find_first_not_of(" \t");
  return start == std::string::npos ? "" : s.substr(start);
}

}  // namespace

std::string Request::get_header_value(const std::string& key, size_t id) const {
  auto range = headers.equal_range(key);
  // Counts id down along the values of one key: id 0 gives the first, id 1 the second. An absent
  // key or an id past the last value gives an empty string, so a caller can't tell either from an
  // empty value.
  for (auto it = range.first; it != range.second; ++it, --id) {
    if (id == 0) return it->second;
  }
  return "";
}

std::string Request::get_param_value(const std::string& key, size_t id) const {
  auto range = params.equal_range(key);
  for (auto it = range.first; it != range.second; ++it, --id) {
    if (id == 0) return it->second;
  }
  return "";
}

std::string Response::get_header_value(const std::string& key, size_t id) const {
  auto range = headers.equal_range(key);
  for (auto it = range.first; it != range.second; ++it, --id) {
    if (id == 0) return it->second;
  }
  return "";
}

void Response::set_header(const std::string& key, const std::string& value) {
  headers.emplace(key, value);
}

void Response::set_content(const std::string& s, const std::string& content_type) {
  body = s;
  // set_header uses emplace, which doesn't overwrite an existing entry, so the old type has to go
  // first.
  headers.erase("Content-Type");
  set_header("Content-Type", content_type);
}

Server::Server() : listenSocket_(kNoSocket) {
  startWinsock();
}

// stop() joins the connection threads before the members they use go away. The socket is still
// open here if the server was bound but never listened; otherwise listen_after_bind has closed it
// and reset the handle.
Server::~Server() {
  stop();
  if (listenSocket_ != kNoSocket) closesocket(static_cast<SOCKET>(listenSocket_));
}

// Routes are tried in the order they are added, so a broad pattern added early hides a narrower
// one for the same method. A malformed pattern throws here, at registration.
Server& Server::route(const char* method, const std::string& pattern, Handler handler) {
  routes_.push_back({method, std::regex(pattern), std::move(handler)});
  return *this;
}

Server& Server::Get(const std::string& p, Handler h) {
  return route("GET", p, std::move(h));
}
Server& Server::Post(const std::string& p, Handler h) {
  return route("POST", p, std::move(h));
}
Server& Server::Put(const std::string& p, Handler h) {
  return route("PUT", p, std::move(h));
}
Server& Server::Put(const std::string& p, HandlerWithContentReader h) {
  // serve has read the whole body by now, so the reader hands it over in a single receiver call,
  // with size 0 for an empty body. It holds the request by reference and is good only while the
  // handler runs.
  return route("PUT", p, [h = std::move(h)](const Request& req, Response& res) {
    ContentReader reader(
        [&req](ContentReceiver receiver) { return receiver(req.body.data(), req.body.size()); });
    h(req, res, reader);
  });
}
Server& Server::Patch(const std::string& p, Handler h) {
  return route("PATCH", p, std::move(h));
}
Server& Server::Delete(const std::string& p, Handler h) {
  return route("DELETE", p, std::move(h));
}

Server& Server::set_pre_routing_handler(HandlerWithResponse handler) {
  preRouting_ = std::move(handler);
  return *this;
}

Server& Server::set_error_handler(Handler handler) {
  errorHandler_ = std::move(handler);
  return *this;
}

Server& Server::set_keep_alive_max_count(size_t count) {
  // Counts requests per connection; with 0, serve closes a connection without reading from it.
  keepAliveMaxCount_ = count;
  return *this;
}

Server& Server::set_payload_max_length(size_t length) {
  payloadMaxLength_ = length;
  return *this;
}

// The port argument is ignored: the address is zeroed, so port 0 lets the system choose and
// getsockname reads the choice back. The host has to be a numeric IPv4 address; a name such as
// "localhost" gives -1.
int Server::bind_to_any_port(const std::string& host, int) {
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  if (inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1 ||
      bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(s, SOMAXCONN) != 0) {
    closesocket(s);
    return -1;
  }
  int len = sizeof addr;
  getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  listenSocket_ = static_cast<uintptr_t>(s);
  return ntohs(addr.sin_port);
}

// Blocks the calling thread until stop(), giving each accepted connection its own thread. It needs
// a successful bind_to_any_port first, and because the socket is closed at the end, another one
// before it can listen again.
bool Server::listen_after_bind() {
  if (listenSocket_ == kNoSocket) return false;
  running_ = true;
  while (running_) {
    if (!waitReadable(static_cast<SOCKET>(listenSocket_), running_)) continue;
    sockaddr_in peer{};
    int len = sizeof peer;
    SOCKET c = accept(static_cast<SOCKET>(listenSocket_), reinterpret_cast<sockaddr*>(&peer), &len);
    if (c == INVALID_SOCKET) {
      if (!running_) break;
      continue;
    }
    std::lock_guard lock(mu_);
    // stop() clears the flag and takes the thread list under the same lock. Without this second
    // look, a thread could be added after the list was taken and stop() wouldn't join it.
    if (!running_) {
      closesocket(c);
      break;
    }
    open_.insert(static_cast<uintptr_t>(c));
    threads_.emplace_back([this, c] { serve(static_cast<uintptr_t>(c)); });
  }
  // Stopped: the port refuses connections from now on.
  closesocket(static_cast<SOCKET>(listenSocket_));
  listenSocket_ = kNoSocket;
  return true;
}

void Server::stop() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mu_);
    if (!running_ && threads_.empty()) return;
    // The accept loop and connections waiting for their next request see it within 50 ms.
    running_ = false;
    threads.swap(threads_);
  }
  // Joined without the lock, since serve takes it to remove its connection and would otherwise
  // wait forever. For the same reason a handler must not call stop(): its thread would be joining
  // itself.
  for (auto& t : threads) t.join();
}

void Server::serve(uintptr_t connection) {
  SOCKET s = static_cast<SOCKET>(connection);
  sockaddr_in peer{};
  int peerLen = sizeof peer;
  getpeername(s, reinterpret_cast<sockaddr*>(&peer), &peerLen);
  Reader in(s, running_);
  for (size_t served = 0; running_ && served < keepAliveMaxCount_; ++served) {
    Request req;
    std::string line;
    if (!in.line(line) || line.empty()) break;
    // The target lies between the first and the last space: in "GET /a?x=1 HTTP/1.1" these are at
    // 3 and 10, giving the six characters "/a?x=1". A line with fewer than two spaces ends the
    // connection.
    size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
    if (sp1 == std::string::npos || sp2 == sp1) break;
    req.method = line.substr(0, sp1);
    req.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    req.version = line.substr(sp2 + 1);
    req.remote_addr = "127.0.0.1";
    req.remote_port = ntohs(peer.sin_port);
    // Tells a head finished by its blank line from one cut off by the end of the stream, which
    // must not be dispatched.
    bool headEnded = false;
    while (in.line(line)) {
      if (line.empty()) {
        headEnded = true;
        break;
      }
      size_t colon = line.find(':');
      if (colon != std::string::npos)
        req.headers.emplace(line.substr(0, colon), trim(line.substr(colon + 1)));
    }
    if (!headEnded) break;
    size_t q = req.target.find('?');
    // Decoded only after the split at the question mark, so an encoded "%3F" stays part of the
    // path.
    req.path = decode(req.target.substr(0, q), false);
    if (q != std::string::npos) {
      std::string_view query(req.target);
      query.remove_prefix(q + 1);
      // For "a=1&&b" this stores a with "1", skips the empty pair, and stores b with an empty
      // value. Names and values are decoded after splitting, so an encoded "&" or "=" doesn't
      // separate anything.
      while (!query.empty()) {
        size_t amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        size_t eq = pair.find('=');
        if (!pair.empty()) {
          req.params.emplace(decode(pair.substr(0, eq), true),
                             eq == std::string_view::npos ? "" : decode(pair.substr(eq + 1), true));
        }
        query.remove_prefix(amp == std::string_view::npos ? query.size() : amp + 1);
      }
    }
    // A client that sends this header may hold its body back until the interim answer arrives, so
    // the answer goes out before the body is read.
    if (req.get_header_value("Expect") == "100-continue" &&
        !sendAll(s, "HTTP/1.1 100 Continue\r\n\r\n"))
      break;
    bool bodyRead = true;
    if (req.get_header_value("Transfer-Encoding") == "chunked") {
      while ((bodyRead = in.line(line))) {
        // Chunk sizes are hexadecimal: "1a" announces 26 bytes. Each chunk's data is followed by a
        // CRLF, which the extra line() call consumes; size 0 ends the body.
        size_t size = std::stoul(line, nullptr, 16);
        if (size == 0) {
          bodyRead = in.line(line);
          break;
        }
        if (!(bodyRead = in.bytes(size, req.body) && in.line(line))) break;
      }
    } else if (req.has_header("Content-Length")) {
      size_t length = std::stoull(req.get_header_value("Content-Length"));
      // A length above the limit isn't read at all, and the connection ends without an answer, as
      // it does for a body cut short.
      bodyRead = length <= payloadMaxLength_ && in.bytes(length, req.body);
    }
    if (!bodyRead) break;

    Response res;
    dispatch(req, res);
    // Decided before the head is built, so the Connection header matches what the loop then does.
    // On the last permitted request the client is told of the close.
    bool close = req.get_header_value("Connection") == "close" ||
                 served + 1 == keepAliveMaxCount_ || req.version == "HTTP/1.0";
    std::string head = "HTTP/1.1 " + std::to_string(res.status) + " " + reason(res.status) + "\r\n";
    for (const auto& [k, v] : res.headers) head += k + ": " + v + "\r\n";
    head += "Content-Length: " + std::to_string(res.body.size()) + "\r\n";
    head += close ? "Connection: close\r\n\r\n" : "Connection: Keep-Alive\r\n\r\n";
    if (!sendAll(s, head + res.body) || close) break;
  }
  {
    std::lock_guard lock(mu_);
    // Removed before the socket is closed: afterwards Windows may give the same handle value to a
    // new connection, whose entry this would erase.
    open_.erase(connection);
  }
  shutdown(s, SD_SEND);
  closesocket(s);
}

void Server::dispatch(Request& req, Response& res) {
  // A handled request skips both the routes and the error handler, whatever its status.
  if (preRouting_ && preRouting_(req, res) == HandlerResponse::Handled) {
    if (res.status == -1) res.status = 200;
    return;
  }
  bool routed = false;
  for (const auto& r : routes_) {
    // The pattern has to match the whole path, not a part of it. The matches point into req.path,
    // so the path must stay unchanged while the handler uses them.
    if (r.method != req.method || !std::regex_match(req.path, req.matches, r.pattern)) continue;
    r.handler(req, res);
    routed = true;
    break;
  }
  // A status of -1 means that no handler chose one. The error handler runs for a missing route
  // (404) and equally for a route that itself set, say, 503.
  if (res.status == -1) res.status = routed ? 200 : 404;
  if (res.status >= 400 && errorHandler_) errorHandler_(req, res);
}

}  // namespace httplib
