#pragma once
// A TCP server on 127.0.0.1 whose connections a test handles byte by byte: for answers no
// HTTP server library would give (a connection closed before the answer, half a body, a stall).

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace orvak::testing {

class RawServer {
 public:
  // Called on its own thread for each accepted connection; the socket is closed afterwards.
  using Handler = std::function<void(int fd)>;
  explicit RawServer(Handler handler);
  ~RawServer();
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int accepted() const { return accepted_.load(); }

  // Reads one request head (up to the blank line) from the socket.
  static std::string readHead(int fd);
  static void writeAll(int fd, const std::string& data);

 private:
  Handler handler_;
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> accepted_{0};
  std::thread acceptThread_;
  std::vector<std::thread> connections_;
};

}  // namespace orvak::testing
