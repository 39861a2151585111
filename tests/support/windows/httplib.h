#pragma once
// The test servers of the Windows test programs: a small HTTP/1.1 server on Winsock with the
// part of cpp-httplib's server interface that tests/support and the tests use (Server with its
// routes, Request, Response, Headers). Debian ships cpp-httplib as a header plus a library built
// for Linux, so the cross build has no implementation of it; this one stands in, under the same
// names, so the tests read the same on every platform.
//
// What it does: persistent connections, one thread per connection; request bodies by
// Content-Length or chunked coding ("Expect: 100-continue" answered); routes by method, in the
// order added, whose regular expression matches the whole decoded path; a pre-routing handler
// and an error handler (called for answers of status 400 and above).

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {

namespace detail {
struct ci {
  bool operator()(const std::string& a, const std::string& b) const;
};
}  // namespace detail

using Headers = std::multimap<std::string, std::string, detail::ci>;
using Params = std::multimap<std::string, std::string>;
using Match = std::smatch;

struct Request {
  std::string method;
  std::string path;    // decoded
  std::string target;  // path and query as sent
  std::string version;
  Headers headers;
  Params params;
  std::string body;
  std::string remote_addr;
  int remote_port = -1;
  Match matches;

  bool has_header(const std::string& key) const { return headers.find(key) != headers.end(); }
  std::string get_header_value(const std::string& key, size_t id = 0) const;
  bool has_param(const std::string& key) const { return params.find(key) != params.end(); }
  std::string get_param_value(const std::string& key, size_t id = 0) const;
};

struct Response {
  std::string version;
  int status = -1;
  Headers headers;
  std::string body;

  bool has_header(const std::string& key) const { return headers.find(key) != headers.end(); }
  std::string get_header_value(const std::string& key, size_t id = 0) const;
  void set_header(const std::string& key, const std::string& value);
  void set_content(const std::string& s, const std::string& content_type);
};

// Accepted for the interface's sake: every connection has a thread of its own.
class TaskQueue {
 public:
  virtual ~TaskQueue() = default;
};
class ThreadPool final : public TaskQueue {
 public:
  explicit ThreadPool(size_t) {}
};

// What a handler that takes the body itself reads it with: the receiver is called with the
// body's bytes (here in one piece: the body is read before the handler runs).
using ContentReceiver = std::function<bool(const char* data, size_t length)>;
class ContentReader {
 public:
  using Reader = std::function<bool(ContentReceiver receiver)>;
  explicit ContentReader(Reader reader) : reader_(std::move(reader)) {}
  bool operator()(ContentReceiver receiver) const { return reader_(std::move(receiver)); }

 private:
  Reader reader_;
};

class Server {
 public:
  using Handler = std::function<void(const Request&, Response&)>;
  using HandlerWithContentReader = std::function<void(const Request&, Response&, const ContentReader&)>;
  enum class HandlerResponse { Handled, Unhandled };
  using HandlerWithResponse = std::function<HandlerResponse(const Request&, Response&)>;

  Server();
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  Server& Get(const std::string& pattern, Handler handler);
  Server& Post(const std::string& pattern, Handler handler);
  Server& Put(const std::string& pattern, Handler handler);
  Server& Put(const std::string& pattern, HandlerWithContentReader handler);
  Server& Patch(const std::string& pattern, Handler handler);
  Server& Delete(const std::string& pattern, Handler handler);

  Server& set_pre_routing_handler(HandlerWithResponse handler);
  Server& set_error_handler(Handler handler);
  Server& set_keep_alive_max_count(size_t count);
  Server& set_payload_max_length(size_t length);
  // Each answer leaves in one send, so there is no small second write for Nagle to hold back.
  Server& set_tcp_nodelay(bool) { return *this; }

  std::function<TaskQueue*(void)> new_task_queue;

  // Binds to a free port of `host`; the port, or -1.
  int bind_to_any_port(const std::string& host, int socket_flags = 0);
  // Serves until stop(); false when nothing was bound.
  bool listen_after_bind();
  bool is_running() const { return running_; }
  void stop();

 private:
  struct Route {
    std::string method;
    std::regex pattern;
    Handler handler;
  };
  Server& route(const char* method, const std::string& pattern, Handler handler);
  void serve(uintptr_t connection);
  void dispatch(Request& req, Response& res);

  std::vector<Route> routes_;
  HandlerWithResponse preRouting_;
  Handler errorHandler_;
  size_t keepAliveMaxCount_ = 5;
  size_t payloadMaxLength_ = SIZE_MAX;

  uintptr_t listenSocket_;
  std::atomic<bool> running_{false};
  std::mutex mu_;
  std::set<uintptr_t> open_;          // guarded by mu_: connections being served
  std::vector<std::thread> threads_;  // guarded by mu_
};

}  // namespace httplib
