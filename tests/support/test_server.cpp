#include "support/test_server.hpp"

#include <algorithm>
#include <set>
#include <stdexcept>

#ifndef _WIN32
#include <sys/socket.h>

#include "support/growing_thread_pool.hpp"
#endif

namespace orvak::testing {
namespace {
thread_local bool recordedByHandler = false;  // each request is handled on one thread
}  // namespace

TestServer::TestServer() {
#ifdef _WIN32
  server_.new_task_queue = [] { return new httplib::ThreadPool(96); };
#else
  server_.new_task_queue = [] { return new GrowingThreadPool(96); };
#endif
  server_.set_keep_alive_max_count(100000);
  server_.set_payload_max_length(1ULL << 40);
  // Answers go out as two writes (head, then body); with Nagle's algorithm on, the body waited
  // for the client's delayed acknowledgement of the head, 40 ms per answer.
  server_.set_tcp_nodelay(true);
  // Requests that reach no handler are recorded by the error handler (which also sees the
  // error answers of handlers, recorded already).
  server_.set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
    recordedByHandler = false;
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server_.set_error_handler([this](const httplib::Request& req, httplib::Response&) {
    if (!recordedByHandler) record(req);
  });
}

void TestServer::record(const httplib::Request& req, const std::string* body) {
  if (!body) body = &req.body;
  std::lock_guard lock(mu_);
  // Storage bodies of a hundred megabytes are counted, not kept: copying them made the tests
  // of large files spend their time in the allocator.
  int64_t size = static_cast<int64_t>(body->size());
  if (req.has_header("Content-Length")) size = std::stoll(req.get_header_value("Content-Length"));
  requests_.push_back({req.method, req.target, req.path, req.headers,
                       body->substr(0, RecordedRequest::kMaxRecordedBody), size});
  remotePorts_.push_back(req.remote_port);
}

TestServer::Handler TestServer::recorded(Handler h) {
  return [this, h = std::move(h)](const httplib::Request& req, httplib::Response& res) {
    recordedByHandler = true;
    record(req);
    h(req, res);
  };
}

void TestServer::get(const std::string& pattern, Handler h) {
  server_.Get(pattern, recorded(std::move(h)));
}
void TestServer::post(const std::string& pattern, Handler h) {
  server_.Post(pattern, recorded(std::move(h)));
}
void TestServer::put(const std::string& pattern, Handler h) {
  server_.Put(pattern, recorded(std::move(h)));
}
void TestServer::putStreamed(const std::string& pattern, StreamHandler h) {
  server_.Put(pattern, [this, h = std::move(h)](const httplib::Request& req, httplib::Response& res,
                                                const httplib::ContentReader& reader) {
    recordedByHandler = true;
    bool recorded = false;
    std::string head;  // the body's first bytes, for the record
    BodyReader read = [&](const BodyReceiver& receiver) {
      bool whole = reader([&](const char* data, size_t length) {
        head.append(data, std::min(length, RecordedRequest::kMaxRecordedBody - head.size()));
        return receiver(data, length);
      });
      record(req, &head);
      recorded = true;
      return whole;
    };
    h(req, res, read);
    if (!recorded) record(req);
  });
}

TestServer::~TestServer() {
  stop();
}

void TestServer::start() {
#ifndef _WIN32
  // cpp-httplib listens with a backlog of 5: when more clients than that connect at once, the
  // kernel drops the first SYN of the others and they connect a second later. The socket listens
  // again with the system's limit once it is bound.
  int listening = -1;
  server_.set_socket_options([&listening](int sock) {
    httplib::default_socket_options(sock);
    listening = sock;
  });
#endif
  port_ = server_.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("cannot bind a test server");
#ifndef _WIN32
  server_.set_socket_options(httplib::default_socket_options);
  if (::listen(listening, SOMAXCONN) != 0)
    throw std::runtime_error("cannot listen on a test server");
#endif
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void TestServer::stop() {
  if (thread_.joinable()) {
    server_.stop();
    thread_.join();
  }
}

std::vector<RecordedRequest> TestServer::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

void TestServer::clearRequests() {
  std::lock_guard lock(mu_);
  requests_.clear();
}

std::vector<RecordedRequest> TestServer::requestsTo(const std::string& prefix) const {
  std::vector<RecordedRequest> out;
  for (auto& r : requests()) {
    if (r.path.starts_with(prefix)) out.push_back(r);
  }
  return out;
}

size_t TestServer::connectionCount() const {
  std::lock_guard lock(mu_);
  return std::set<int>(remotePorts_.begin(), remotePorts_.end()).size();
}

}  // namespace orvak::testing
