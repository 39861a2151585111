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
// block. While one is set, a write to standard output goes out as one write of the overlay's
// erasure, the text and the overlay drawn again; a write to standard error is put between the
// erasure and the drawing. The overlay's methods run under the streams' lock, so they must not
// write themselves.
class StreamOverlay {
 public:
  virtual ~StreamOverlay() = default;
  // Text that removes what Draw drew and leaves the cursor where the drawing began.
  virtual std::string erase() = 0;
  // Text that draws the overlay from the start of a line.
  virtual std::string draw() = 0;
};

// Sets the overlay (nullptr for none) and draws it; the one it replaces stays on the screen as
// it was last drawn. The caller keeps the overlay alive until it is replaced.
void setStreamOverlay(StreamOverlay* overlay);
// Draws the overlay again (erasure and drawing in one write); nothing without one.
void redrawStreamOverlay();

// While standard output is kept for a document (a command's JSON answer to a script), the lines
// written with writeStdout go to standard error, and only writeDocument reaches standard output.
void keepStdoutForDocument(bool keep);
bool stdoutKeptForDocument();
void writeDocument(std::string_view text);

}  // namespace orvak::util
