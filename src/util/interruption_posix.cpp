// POSIX side of interruptions: SIGINT, SIGTERM and SIGHUP. The handler only writes the signal's
// number to a pipe (all a handler may safely do); a reader thread hands it to the watch. A
// second signal ends the process from the handler with _exit.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <thread>

#include "util/interruption.hpp"

namespace orvak::util {
namespace {

constexpr std::array<int, 3> kSignals = {SIGINT, SIGTERM, SIGHUP};

int gPipe[2] = {-1, -1};
std::atomic<int> gSeen{0};
std::array<struct sigaction, 3> gPrevious{};
std::thread gReader;

void onSignal(int sig) {
  if (gSeen.fetch_add(1) > 0) _exit(128 + sig);
  unsigned char byte = static_cast<unsigned char>(sig);
  [[maybe_unused]] ssize_t n = write(gPipe[1], &byte, 1);
}

}  // namespace

void installInterruptionHandlers(InterruptionWatch& watch) {
  if (pipe2(gPipe, O_CLOEXEC) != 0) return;  // no pipe: signals keep their default action
  gSeen = 0;
  gReader = std::thread([&watch] {
    unsigned char byte = 0;
    while (true) {
      ssize_t n = read(gPipe[0], &byte, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n != 1 || byte == 0) return;  // 0: the watch ends
      watch.raise(128 + byte);
    }
  });
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &action, &gPrevious[i]);
}

void removeInterruptionHandlers() {
  if (gPipe[1] < 0) return;
  for (size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &gPrevious[i], nullptr);
  unsigned char stop = 0;
  while (write(gPipe[1], &stop, 1) < 0 && errno == EINTR) {
  }
  gReader.join();
  close(gPipe[0]);
  close(gPipe[1]);
  gPipe[0] = gPipe[1] = -1;
}

}  // namespace orvak::util
