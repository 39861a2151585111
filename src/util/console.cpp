#include "util/console.hpp"

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "util/console_stream.hpp"

namespace orvak::util {
namespace {

std::atomic<bool> keptForDocument{false};

// Guards the overlay and keeps its erasure, a line and its drawing together on the screen.
// While no overlay is set, lines are written under the shared lock: each is one write, which the
// system keeps whole, so the threads that print never wait for each other's writes; the
// exclusive lock is taken only to set or draw an overlay and to write around one.
std::shared_mutex gStreamsMu;
StreamOverlay* gOverlay = nullptr;  // guarded by gStreamsMu

void writeAround(StdStream stream, std::string_view text) {
  {
    std::shared_lock shared(gStreamsMu);
    if (gOverlay == nullptr) {
      writeStream(stream, text);
      return;
    }
  }
  std::lock_guard lock(gStreamsMu);
  if (gOverlay == nullptr) {
    writeStream(stream, text);
    return;
  }
  if (stream == StdStream::Out) {
    std::string all = gOverlay->erase();
    all.append(text);
    all += gOverlay->draw();
    writeStream(StdStream::Out, all);
    return;
  }
  writeStream(StdStream::Out, gOverlay->erase());
  writeStream(StdStream::Err, text);
  writeStream(StdStream::Out, gOverlay->draw());
}

}  // namespace

void writeStdout(std::string_view text) {
  writeAround(stdoutKeptForDocument() ? StdStream::Err : StdStream::Out, text);
}
void writeStderr(std::string_view text) {
  writeAround(StdStream::Err, text);
}

void keepStdoutForDocument(bool keep) {
  keptForDocument.store(keep);
}
bool stdoutKeptForDocument() {
  return keptForDocument.load();
}

void writeDocument(std::string_view text) {
  std::lock_guard lock(gStreamsMu);
  writeStream(StdStream::Out, text);
}

void setStreamOverlay(StreamOverlay* overlay) {
  std::lock_guard lock(gStreamsMu);
  gOverlay = overlay;
  if (gOverlay != nullptr) writeStream(StdStream::Out, gOverlay->draw());
}

void redrawStreamOverlay() {
  std::lock_guard lock(gStreamsMu);
  if (gOverlay == nullptr) return;
  writeStream(StdStream::Out, gOverlay->erase() + gOverlay->draw());
}

}  // namespace orvak::util
