/*
 * Draws a two-row upload progress block that stays below the other terminal output. Observer calls
 * only update the tally under mu_; a ticker thread turns the tally into text at each interval, and
 * the stream overlay fetches that text through erase and draw. The streams' lock is taken before
 * mu_, so overlay functions must be called with mu_ released. finish stops the ticker and leaves
 * the last drawing on screen.
 */
#include "commands/live_progress.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "logger/file_size.hpp"
#include "util/text.hpp"

namespace orvak::commands {
namespace {

using interactive::Style;
using interactive::StyledText;

constexpr int kMinBar = 10;
constexpr int kMaxBar = 40;

// Bytes decide when there are any: 512 of 2048 gives 0.25. A transfer of empty files goes by the
// file count, and one with nothing to do counts as complete. Clamping keeps the bar within its
// width if the counts overshoot.
double doneFraction(const ProgressTotals& t) {
  if (t.bytesTotal > 0) {
    return std::clamp(static_cast<double>(t.bytesSent) / static_cast<double>(t.bytesTotal), 0.0,
                      1.0);
  }
  if (t.filesTotal > 0) {
    return std::clamp(static_cast<double>(t.filesDone) / static_cast<double>(t.filesTotal), 0.0,
                      1.0);
  }
  return 1.0;
}

}  // namespace

std::vector<StyledText> progressRows(const ProgressView& view, int width) {
  const ProgressTotals& t = view.totals;
  const double fraction = doneFraction(t);
  const std::string amounts = fmt::format(" {:5.1f}%  {} of {}", fraction * 100,
                                          logger::formatFileSize(std::max<int64_t>(t.bytesSent, 0)),
                                          logger::formatFileSize(t.bytesTotal));
  const std::string label = "Uploading ";
  // Leaves out the last column, the label, the amounts and the two brackets. With width 80 and 30
  // characters of amounts, 79 - 40 - 2 gives a bar of 37, of which 25% fills 9. On a narrow
  // terminal the bar stays at kMinBar and the row is cut at the end instead.
  const int room = width - 1 - static_cast<int>(label.size() + amounts.size()) - 2;
  const int barWidth = std::clamp(room, kMinBar, kMaxBar);
  const int filled = static_cast<int>(fraction * barWidth);

  StyledText bar(label);
  bar.append("[");
  std::string full, empty;
  for (int i = 0; i < filled; ++i) full += "█";
  for (int i = filled; i < barWidth; ++i) empty += "░";
  bar.append(full, Style::Mark);
  bar.append(empty);
  bar.append("]");
  bar.append(amounts);

  // Once every byte is sent, what is left is the platform completing the multipart files: no
  // rate or time left to show then.
  const bool allSent = t.bytesTotal > 0 && t.bytesSent >= t.bytesTotal;
  std::string stats =
      t.completing > 0 && allSent
          ? std::string("completing")
          : fmt::format(
                "{}  ETA {}", formatRate(view.rate),
                view.timeLeft ? util::formatDuration(util::roundToSeconds(*view.timeLeft)) : "--");
  stats += fmt::format("  files {}/{}  in flight {}", t.filesDone, t.filesTotal, t.inFlight);
  if (t.completing > 0 && !allSent) stats += fmt::format("  completing {}", t.completing);
  stats += fmt::format("  retries {}", t.retries);
  if (t.filesFailed > 0) stats += fmt::format("  failed {}", t.filesFailed);
  StyledText second(stats, t.filesFailed > 0 ? Style::Error : Style::Plain);

  // A row that wrapped would take two terminal lines, and erase, which moves up one line per row,
  // would miss one.
  const int fit = std::max(width - 1, 1);
  return {bar.truncate(fit), second.truncate(fit)};
}

LiveProgress::LiveProgress(Options options) : options_(std::move(options)) {}

LiveProgress::~LiveProgress() {
  finish();
}

void LiveProgress::transferStarted(const upload::TransferStart& start) {
  {
    std::lock_guard lock(mu_);
    // A second start while the block is shown is ignored, so there is never a second ticker.
    if (shown_) return;
    tally_.started(static_cast<int64_t>(start.files), start.bytes);
    rate_ = SteadyRate();
    // Renders before the overlay is set, so the first draw already has text.
    renderLocked();
    shown_ = true;
    stopping_ = false;
  }
  util::setStreamOverlay(this);
  // With an interval of zero there is no thread, and the block changes only through refresh.
  if (options_.interval.count() > 0) ticker_ = std::thread([this] { tickerLoop(); });
}

void LiveProgress::fileStarted(const upload::UploadFile& file, const upload::FileSlot&) {
  std::lock_guard lock(mu_);
  tally_.fileStarted(file.relativePath);
}

// Does not draw, so frequent calls stay cheap; the next tick shows the new amount.
void LiveProgress::bytesSent(const upload::UploadFile& file, int64_t bytes) {
  std::lock_guard lock(mu_);
  tally_.bytesSent(file.relativePath, bytes);
}

void LiveProgress::fileCompleting(const upload::UploadFile& file) {
  std::lock_guard lock(mu_);
  tally_.fileCompleting(file.relativePath);
}

void LiveProgress::attemptFailed(const upload::UploadFile& file, int, const util::Error&) {
  std::lock_guard lock(mu_);
  tally_.attemptFailed(file.relativePath);
}

// Part retries and whole-file retries add to the same counter.
void LiveProgress::partRetry(const upload::UploadFile&, int64_t, int64_t, std::chrono::milliseconds,
                             const util::Error&) {
  std::lock_guard lock(mu_);
  tally_.retried();
}

void LiveProgress::fileRetry(const upload::UploadFile&, int, int, std::chrono::milliseconds) {
  std::lock_guard lock(mu_);
  tally_.retried();
}

void LiveProgress::fileDone(const upload::UploadFile& file, const upload::FileSlot&, int) {
  std::lock_guard lock(mu_);
  tally_.fileDone(file.relativePath, file.size);
}

void LiveProgress::fileFailed(const upload::UploadFile& file, const upload::FileSlot&,
                              const util::Error&) {
  std::lock_guard lock(mu_);
  tally_.fileFailed(file.relativePath);
}

void LiveProgress::transferDone(size_t) {
  finish();
}

bool LiveProgress::active() const {
  std::lock_guard lock(mu_);
  return shown_;
}

void LiveProgress::refresh() {
  {
    std::lock_guard lock(mu_);
    if (!shown_) return;
    renderLocked();
  }
  util::redrawStreamOverlay();
}

void LiveProgress::finish() {
  {
    std::lock_guard lock(mu_);
    // Makes a repeated call harmless, such as the destructor's after transferDone.
    if (!shown_) return;
    // Set under mu_, so the ticker cannot miss it between testing the flag and going to sleep.
    stopping_ = true;
  }
  wake_.notify_all();
  // Joined without holding mu_, which the ticker needs in order to leave its loop.
  if (ticker_.joinable()) ticker_.join();
  // Needs shown_ to be still true, or the final totals would not be drawn.
  refresh();
  // The block stays as last drawn, with the cursor on the line below it.
  util::setStreamOverlay(nullptr);
  std::lock_guard lock(mu_);
  shown_ = false;
  drawnRows_ = 0;
}

void LiveProgress::tickerLoop() {
  std::unique_lock lock(mu_);
  while (!stopping_) {
    // Releases mu_ while waiting, so observer calls go on between ticks.
    wake_.wait_for(lock, options_.interval, [this] { return stopping_; });
    if (stopping_) break;
    std::string before = rendered_;
    renderLocked();
    const bool changed = rendered_ != before;
    lock.unlock();
    // Takes the streams' lock, then ours through Erase and Draw. The lines printed since the
    // last drawing go out with this one; without them an unchanged block is left as it is.
    if (changed) {
      util::redrawStreamOverlay();
    } else {
      util::flushStreamOverlay();
    }
    lock.lock();
  }
}

// The caller must hold mu_. Each call also adds a sample to the rate, so rendering is more than
// formatting.
void LiveProgress::renderLocked() {
  const ProgressTotals& t = tally_.totals();
  rate_.add({options_.now(), t.bytesSent});
  ProgressView view{t, rate_.rate(), std::nullopt};
  view.timeLeft = timeLeft(t.bytesTotal - t.bytesSent, view.rate);
  const int width = options_.width ? options_.width() : 80;
  rendered_.clear();
  renderedRows_ = 0;
  for (const StyledText& row : progressRows(view, width)) {
    rendered_ += row.render(options_.color);
    // Each row ends its line, which leaves the cursor just below the block, where erase expects
    // it.
    rendered_ += "\n";
    ++renderedRows_;
  }
}

std::string LiveProgress::erase() {
  std::lock_guard lock(mu_);
  if (drawnRows_ == 0) return {};
  // Resetting the count makes a second erase without a draw return nothing. For two rows the
  // sequence goes to the line start, up two lines, and clears to the end of the screen.
  const int rows = std::exchange(drawnRows_, 0);
  return fmt::format("\r\x1b[{}A\x1b[J", rows);
}

std::string LiveProgress::draw() {
  std::lock_guard lock(mu_);
  // Remembers the height actually put on screen, since a later render may change renderedRows_
  // before the next erase.
  drawnRows_ = renderedRows_;
  return rendered_;
}

}  // namespace orvak::commands
