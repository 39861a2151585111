#pragma once
// The live progress block of a transfer on a terminal: a few rows kept at the bottom of the
// screen (bytes sent of the total with a bar, the rate and the time left, files done of the
// total, files in flight and being completed, retries so far), redrawn at most four times a
// second, with the lines of the run scrolling above it: the lines printed between two drawings
// go out with the next one, however many there are. The rate is exponentially weighted over
// about ten seconds, so it holds steady over bursts of small files. Once every byte is sent,
// the block says "completing" until the platform has completed the multipart files. When the
// transfer ends, its last state stays on the screen and the cursor stands at the start of the
// line below it.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands/transfer_progress.hpp"
#include "interactive/styled_text.hpp"
#include "upload/observer.hpp"
#include "util/console.hpp"

namespace orvak::commands {

// What the block shows.
struct ProgressView {
  ProgressTotals totals;
  double rate = 0;                                   // bytes per second, steady
  std::optional<std::chrono::nanoseconds> timeLeft;  // none while nothing moves
};

// The block's rows for a window `width` columns wide; each row is narrower than the window,
// so none wraps.
std::vector<interactive::StyledText> progressRows(const ProgressView& view, int width);

class LiveProgress final : public upload::UploadObserver, private util::StreamOverlay {
 public:
  struct Options {
    std::function<int()> width;  // the window's width, asked at each redraw
    bool color = true;
    std::function<ProgressClock::time_point()> now = [] { return ProgressClock::now(); };
    // Between drawings, which also bring the lines printed meanwhile; zero draws only on
    // refresh() (for tests).
    std::chrono::milliseconds interval{250};
  };

  explicit LiveProgress(Options options);
  ~LiveProgress() override;
  LiveProgress(const LiveProgress&) = delete;
  LiveProgress& operator=(const LiveProgress&) = delete;

  void transferStarted(const upload::TransferStart& start) override;
  void fileStarted(const upload::UploadFile& file, const upload::FileSlot& slot) override;
  void bytesSent(const upload::UploadFile& file, int64_t bytes) override;
  void fileCompleting(const upload::UploadFile& file) override;
  void partRetry(const upload::UploadFile& file, int64_t part, int64_t parts,
                 std::chrono::milliseconds wait, const util::Error& error) override;
  void attemptFailed(const upload::UploadFile& file, int attempt,
                     const util::Error& error) override;
  void fileRetry(const upload::UploadFile& file, int attempt, int maxAttempts,
                 std::chrono::milliseconds wait) override;
  void fileDone(const upload::UploadFile& file, const upload::FileSlot& slot, int attempt) override;
  void fileFailed(const upload::UploadFile& file, const upload::FileSlot& slot,
                  const util::Error& error) override;
  void transferDone(size_t files) override;

  // Takes a sample and redraws the block now, with the lines printed since the last drawing.
  void refresh();
  // Draws the last state and leaves it on the screen; the block is gone from then on. Called
  // by the destructor too, so a failed transfer leaves the terminal clean.
  void finish();

  // Whether the block is on the screen.
  bool active() const;

 private:
  std::string erase() override;
  std::string draw() override;
  void tickerLoop();
  // Samples the bytes sent and renders the block into rendered_; under mu_.
  void renderLocked();

  Options options_;
  mutable std::mutex mu_;  // guards everything below
  std::condition_variable wake_;
  ProgressTally tally_;
  SteadyRate rate_;
  std::string rendered_;  // the block as the next Draw writes it
  int renderedRows_ = 0;
  int drawnRows_ = 0;   // rows of the block now on the screen
  bool shown_ = false;  // the block is the console's overlay
  bool stopping_ = false;
  std::thread ticker_;
};

}  // namespace orvak::commands
