#pragma once
// The process's standard streams. Each call is one unbuffered write of the whole text, so lines
// written by different threads never mix within a line, and lines on the two streams keep the
// order in which they were written.

#include <string>
#include <string_view>

namespace orvak::util {

// Called once at start: a standard stream closed by its reader (as `orvak ... | head -1` does)
// never stops the process; writes to it are dropped and the run goes on. On POSIX systems this
// ignores SIGPIPE; Windows has no such signal.
void keepRunningWhenStreamsClose();

void writeStdout(std::string_view text);
void writeStderr(std::string_view text);

// Something drawn below the lines of standard output on a terminal, such as a live status
// block. While one is set, the lines written to either stream wait, in their order, for the
// overlay's next drawing (redrawStreamOverlay or flushStreamOverlay, which its owner calls a few
// times a second): then the overlay's erasure, every waiting line and the overlay drawn again go
// out together, as one write when all lines are for standard output. So a burst of lines costs
// one drawing, and no line waits past the next drawing or the overlay's end. Should the waiting
// lines outgrow a bound, they are written at once after the erasure, and the overlay is drawn
// again at its next drawing. The overlay's methods run under the streams' lock, so they must not
// write themselves.
class StreamOverlay {
 public:
  virtual ~StreamOverlay() = default;
  // Text that removes what Draw drew (nothing when it is not on the screen) and leaves the
  // cursor where the drawing began; from then on the overlay is not on the screen.
  virtual std::string erase() = 0;
  // Text that draws the overlay from the start of a line.
  virtual std::string draw() = 0;
};

// Sets the overlay (nullptr for none) and draws it; the lines still waiting are written above
// the one it replaces, which stays on the screen as it was last drawn. The caller keeps the
// overlay alive until it is replaced.
void setStreamOverlay(StreamOverlay* overlay);
// Writes the waiting lines and draws the overlay again (erasure, lines and drawing together);
// nothing without one.
void redrawStreamOverlay();
// The same when lines are waiting, else nothing; whether it wrote.
bool flushStreamOverlay();

// While standard output is kept for a document (a command's JSON answer to a script), the lines
// written with writeStdout go to standard error, and only writeDocument reaches standard output.
void keepStdoutForDocument(bool keep);
bool stdoutKeptForDocument();
void writeDocument(std::string_view text);

}  // namespace orvak::util
