#pragma once
// An HTTP server on 127.0.0.1 for tests: handlers are cpp-httplib's, every request is recorded,
// and the server stops when the object goes.

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

namespace orvak::testing {

struct RecordedRequest {
  std::string method;
  std::string target;  // path and raw query as sent
  std::string path;
  httplib::Headers headers;
  std::string body;  // the first kMaxRecordedBody bytes; bodySize has the whole length
  int64_t bodySize = 0;
  static constexpr size_t kMaxRecordedBody = 1 << 20;
  bool hasHeader(const std::string& name) const { return headers.find(name) != headers.end(); }
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? "" : it->second;
  }
};

class TestServer {
 public:
  TestServer();
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  // Handlers, added before start(). Each request is recorded before its handler runs, so a
  // test sees it as soon as the client has the answer.
  using Handler = httplib::Server::Handler;
  void get(const std::string& pattern, Handler h);
  void post(const std::string& pattern, Handler h);
  void put(const std::string& pattern, Handler h);
  // A PUT whose handler reads the body itself, piece by piece, instead of receiving it whole:
  // for storage requests of a hundred megabytes. The reader passes each piece to the receiver
  // and answers whether the whole body arrived (false: the client broke off). The handler must
  // read the body, whatever it answers; the request is recorded once it has (its first
  // kMaxRecordedBody bytes), or when the handler returns.
  using BodyReceiver = std::function<bool(const char* data, size_t length)>;
  using BodyReader = std::function<bool(const BodyReceiver&)>;
  using StreamHandler =
      std::function<void(const httplib::Request&, httplib::Response&, const BodyReader&)>;
  void putStreamed(const std::string& pattern, StreamHandler h);
  httplib::Server& server() { return server_; }
  void start();
  void stop();

  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  std::vector<RecordedRequest> requests() const;
  // Forgets the requests recorded so far.
  void clearRequests();
  // Requests whose path starts with the prefix.
  std::vector<RecordedRequest> requestsTo(const std::string& pathPrefix) const;
  // Distinct client ports seen (connections opened).
  size_t connectionCount() const;

 private:
  httplib::Server server_;
  Handler recorded(Handler h);
  void record(const httplib::Request& req, const std::string* body = nullptr);
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mu_;
  std::vector<RecordedRequest> requests_;  // guarded by mu_
  std::vector<int> remotePorts_;           // guarded by mu_
};

}  // namespace orvak::testing
