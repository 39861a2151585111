#include "util/console.hpp"

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "util/console_stream.hpp"

namespace orvak::util {
namespace {

std::atomic<bool> keptForDocument{false};

// Lines that wait above an overlay for its next drawing can take this much memory; a flood
// beyond it is written at once, with the overlay erased until its next drawing.
constexpr size_t kMaxWaitingBytes = 1 << 20;

// Guards the overlay and keeps its erasure, the lines and its drawing together on the screen.
// While no overlay is set, lines are written under the shared lock: each is one write, which the
// system keeps whole, so the threads that print never wait for each other's writes; the
// exclusive lock is taken only to set or draw an overlay and to queue a line above one.
std::shared_mutex gStreamsMu;
StreamOverlay* gOverlay = nullptr;  // guarded by gStreamsMu

// The lines written since the overlay was last drawn, in the order they came, each run of
// lines of one stream joined; guarded by gStreamsMu.
struct Waiting {
  StdStream stream;
  std::string text;
};
std::vector<Waiting> gWaiting;
size_t gWaitingBytes = 0;

// Writes the lines that wait: the overlay's erasure first, each run of lines to its stream, and
// the overlay drawn again when `redraw` (one write when all are for standard output). Under the
// exclusive lock, with an overlay set.
void writeWaitingLocked(bool redraw) {
  std::string out = gOverlay->erase();
  for (Waiting& w : gWaiting) {
    if (w.stream == StdStream::Out) {
      out.append(w.text);
      continue;
    }
    if (!out.empty()) writeStream(StdStream::Out, out);
    out.clear();
    writeStream(StdStream::Err, w.text);
  }
  gWaiting.clear();
  gWaitingBytes = 0;
  if (redraw) out += gOverlay->draw();
  if (!out.empty()) writeStream(StdStream::Out, out);
}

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
  // The line waits for the overlay's next drawing, so a burst of lines costs one drawing.
  if (!gWaiting.empty() && gWaiting.back().stream == stream) {
    gWaiting.back().text.append(text);
  } else {
    gWaiting.push_back({stream, std::string(text)});
  }
  gWaitingBytes += text.size();
  if (gWaitingBytes > kMaxWaitingBytes) writeWaitingLocked(false);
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
  // The lines still waiting go above the old overlay's last drawing, which stays.
  if (gOverlay != nullptr && !gWaiting.empty()) writeWaitingLocked(true);
  gOverlay = overlay;
  if (gOverlay != nullptr) writeStream(StdStream::Out, gOverlay->draw());
}

void redrawStreamOverlay() {
  std::lock_guard lock(gStreamsMu);
  if (gOverlay == nullptr) return;
  writeWaitingLocked(true);
}

bool flushStreamOverlay() {
  std::lock_guard lock(gStreamsMu);
  if (gOverlay == nullptr || gWaiting.empty()) return false;
  writeWaitingLocked(true);
  return true;
}

}  // namespace orvak::util
