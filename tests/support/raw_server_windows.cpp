// The raw TCP server on Winsock.
#include "support/raw_server.hpp"

#include <mutex>
#include <stdexcept>

#include <winsock2.h>
#include <ws2tcpip.h>

namespace orvak::testing {
namespace {

// Winsock is started once for the test program and left running.
void startWinsock() {
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) throw std::runtime_error("WSAStartup failed");
  });
}

// Socket handles fit in an int: Windows keeps them below 2^24.
SOCKET socketOf(int fd) {
  // Going through unsigned widens the value to a 64-bit handle without sign extension.
  return static_cast<SOCKET>(static_cast<unsigned>(fd));
}

}  // namespace

RawServer::RawServer(Handler handler) : handler_(std::move(handler)) {
  startWinsock();
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) throw std::runtime_error("cannot create a socket");
  // Kept as an int because the shared class declaration does so; socketOf turns it back for the
  // destructor.
  listenFd_ = static_cast<int>(s);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(s, 64) != 0) {
    closesocket(s);
    throw std::runtime_error("cannot listen");
  }
  int len = sizeof addr;
  getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  acceptThread_ = std::thread([this, s] {
    // The 50 ms select timeout lets the thread see the stop flag even if nobody connects. The set
    // is refilled on each pass because select overwrites it.
    while (!stopping_) {
      fd_set readable;
      FD_ZERO(&readable);
      FD_SET(s, &readable);
      timeval wait{0, 50'000};
      if (select(0, &readable, nullptr, nullptr, &wait) <= 0) continue;
      SOCKET c = accept(s, nullptr, nullptr);
      if (c == INVALID_SOCKET) continue;
      ++accepted_;
      connections_.emplace_back([this, c] {
        handler_(static_cast<int>(c));
        closesocket(c);
      });
    }
  });
}

RawServer::~RawServer() {
  stopping_ = true;
  // Only the accept thread adds to connections_, so once it has ended the list can be walked
  // without a lock. The handlers then have to return by themselves, and the listening socket is
  // closed last.
  acceptThread_.join();
  for (auto& t : connections_) t.join();
  closesocket(socketOf(listenFd_));
}

std::string RawServer::readHead(int fd) {
  // Taking one byte at a time leaves a body that follows the head unread for the handler. If the
  // peer closes early, the partial head is returned.
  std::string head;
  char c;
  while (head.find("\r\n\r\n") == std::string::npos && recv(socketOf(fd), &c, 1, 0) == 1) head += c;
  return head;
}

void RawServer::writeAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    int n = send(socketOf(fd), data.data() + done, static_cast<int>(data.size() - done), 0);
    // Gives up silently on an error, so a test may let the peer disconnect in the middle of an
    // answer.
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace orvak::testing
