#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "util/console.hpp"
#include "util/line_batch.hpp"

namespace orvak::util {
namespace {

// Standard output sent into a pipe while the object lives; text() is everything written.
class CapturedStdout {
 public:
  CapturedStdout() {
    std::fflush(stdout);
    EXPECT_EQ(::pipe(fds_), 0);
    saved_ = ::dup(STDOUT_FILENO);
    ::dup2(fds_[1], STDOUT_FILENO);
    ::close(fds_[1]);
    reader_ = std::thread([this] {
      char buffer[8192];
      ssize_t n;
      while ((n = ::read(fds_[0], buffer, sizeof buffer)) > 0)
        text_.append(buffer, static_cast<size_t>(n));
    });
  }
  ~CapturedStdout() { finish(); }

  const std::string& finish() {
    if (saved_ >= 0) {
      ::dup2(saved_, STDOUT_FILENO);  // the pipe's last writer goes: the reader sees its end
      ::close(saved_);
      saved_ = -1;
      reader_.join();
      ::close(fds_[0]);
    }
    return text_;
  }

 private:
  int fds_[2] = {-1, -1};
  int saved_ = -1;
  std::thread reader_;
  std::string text_;
};

class MarkerOverlay final : public StreamOverlay {
 public:
  std::string erase() override { return "<erase>"; }
  std::string draw() override { return "<block>\n"; }
};

// Line `i` of thread `t`: lengths from a few bytes to about 1.5 KiB, so a line split in two
// writes or mixed with another would show.
std::string consoleTestLine(int t, int i) {
  return "thread " + std::to_string(t) + " line " + std::to_string(i) + " " +
         std::string(static_cast<size_t>((t * 131 + i * 17) % 1500), static_cast<char>('a' + t)) +
         "\n";
}

// Splits what was written around an overlay: the whole lines before its first drawing, then
// drawings, each after an erasure with the lines that waited for it in between. Every line is
// counted in `seen`; false when the text has another shape.
bool linesAroundDrawings(const std::string& out, std::map<std::string, int>& seen, int& drawings) {
  size_t at = 0;
  bool drawn = false;
  drawings = 0;
  while (at < out.size()) {
    if (out.compare(at, 8, "<block>\n") == 0) {
      drawn = true;
      ++drawings;
      at += 8;
      if (at < out.size() && out.compare(at, 7, "<erase>") != 0) return false;
      continue;
    }
    if (out.compare(at, 7, "<erase>") == 0) {
      if (!drawn) return false;
      at += 7;
      continue;
    }
    size_t end = out.find('\n', at);
    if (end == std::string::npos) return false;
    ++seen[out.substr(at, end + 1 - at)];
    at = end + 1;
  }
  return true;
}

TEST(ConsoleLines, LinesFromManyThreadsArriveWholeAndWaitAboveAnOverlayForItsDrawing) {
  constexpr int kThreads = 8;
  constexpr int kLines = 300;
  for (bool withOverlay : {false, true}) {
    SCOPED_TRACE(withOverlay ? "an overlay set while the threads print" : "no overlay");
    MarkerOverlay overlay;
    std::string out;
    int redraws = 0;
    {
      CapturedStdout captured;
      std::atomic<int> written{0};
      std::vector<std::thread> threads;
      for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &written] {
          for (int i = 0; i < kLines; ++i) {
            writeStdout(consoleTestLine(t, i));
            ++written;
          }
        });
      }
      if (withOverlay) {
        while (written.load() < kThreads * kLines / 3) std::this_thread::yield();
        setStreamOverlay(&overlay);
        // The overlay's owner draws it now and then; the lines go out with those drawings.
        while (written.load() < kThreads * kLines) {
          redrawStreamOverlay();
          ++redraws;
          std::this_thread::yield();
        }
      }
      for (auto& th : threads) th.join();
      setStreamOverlay(nullptr);
      out = captured.finish();
    }

    std::map<std::string, int> seen;
    int drawings = 0;
    ASSERT_TRUE(linesAroundDrawings(out, seen, drawings)) << out.substr(0, 2000);
    // The first drawing, each redraw, and the last one for the lines that waited at the end.
    if (withOverlay) {
      EXPECT_GE(drawings, 1 + redraws);
      EXPECT_LE(drawings, 2 + redraws);
    } else {
      EXPECT_EQ(drawings, 0);
    }
    ASSERT_EQ(seen.size(), static_cast<size_t>(kThreads * kLines));
    for (int t = 0; t < kThreads; ++t) {
      for (int i = 0; i < kLines; ++i) EXPECT_EQ(seen[consoleTestLine(t, i)], 1) << t << " " << i;
    }
  }
}

// Standard error sent into a file while the object lives.
class CapturedStderr {
 public:
  CapturedStderr() : file_(std::tmpfile()) {
    saved_ = ::dup(STDERR_FILENO);
    ::dup2(::fileno(file_), STDERR_FILENO);
  }
  ~CapturedStderr() { finish(); }
  std::string finish() {
    if (saved_ >= 0) {
      ::dup2(saved_, STDERR_FILENO);
      ::close(saved_);
      saved_ = -1;
      std::rewind(file_);
      char buffer[4096];
      size_t n;
      while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) text_.append(buffer, n);
      std::fclose(file_);
    }
    return text_;
  }

 private:
  std::FILE* file_;
  int saved_ = -1;
  std::string text_;
};

TEST(ConsoleLines, AboveAnOverlayLinesWaitInOrderForTheNextDrawingAndAFloodGoesOutAtOnce) {
  MarkerOverlay overlay;
  std::string out, err;
  {
    CapturedStdout captured;
    CapturedStderr capturedErr;
    setStreamOverlay(&overlay);
    EXPECT_FALSE(flushStreamOverlay());  // nothing waits: nothing to write
    writeStdout("one\n");
    writeStderr("Error: two\n");
    writeStdout("three\n");
    EXPECT_TRUE(flushStreamOverlay());
    writeStdout("four\n");
    redrawStreamOverlay();
    redrawStreamOverlay();  // a drawing without lines
    // More than a mebibyte waiting is written at once, without waiting for the drawing.
    const std::string flood(4096, 'x');
    for (int i = 0; i < 300; ++i) writeStdout(flood + "\n");
    writeStdout("last\n");  // waits for the end of the overlay
    setStreamOverlay(nullptr);
    writeStdout("after\n");
    out = captured.finish();
    err = capturedErr.finish();
  }
  std::string expected = "<block>\n<erase>one\n";
  // The error line's place: between the erasure and the drawing, after the line before it.
  expected += "three\n<block>\n<erase>four\n<block>\n<erase><block>\n<erase>";
  ASSERT_GT(out.size(), expected.size());
  EXPECT_EQ(out.substr(0, expected.size()), expected);
  EXPECT_EQ(err, "Error: two\n");
  // The flood went out once past the bound (256 lines of 4 KiB), without a drawing; the rest
  // of it waited for the end of the overlay with the last line.
  const std::string line = std::string(4096, 'x') + "\n";
  std::string flood;
  for (int i = 0; i < 256; ++i) flood += line;
  flood += "<erase>";
  for (int i = 256; i < 300; ++i) flood += line;
  flood += "last\n<block>\nafter\n";
  EXPECT_TRUE(out.substr(expected.size()) == flood)
      << "the flood's shape differs: " << out.size() << " bytes in all";
}

// Standard output and standard error into one pipe while the object lives, so the order of the
// two streams' lines shows; take() returns what has been written since the last call, without
// waiting.
class MergedStreams {
 public:
  MergedStreams() {
    std::fflush(stdout);
    EXPECT_EQ(::pipe(fds_), 0);
    ::fcntl(fds_[0], F_SETFL, O_NONBLOCK);
    savedOut_ = ::dup(STDOUT_FILENO);
    savedErr_ = ::dup(STDERR_FILENO);
    ::dup2(fds_[1], STDOUT_FILENO);
    ::dup2(fds_[1], STDERR_FILENO);
    ::close(fds_[1]);
  }
  ~MergedStreams() {
    ::dup2(savedOut_, STDOUT_FILENO);
    ::dup2(savedErr_, STDERR_FILENO);
    ::close(savedOut_);
    ::close(savedErr_);
    ::close(fds_[0]);
  }
  std::string take() {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fds_[0], buffer, sizeof buffer)) > 0)
      text.append(buffer, static_cast<size_t>(n));
    return text;
  }

 private:
  int fds_[2] = {-1, -1};
  int savedOut_ = -1;
  int savedErr_ = -1;
};

// While a batch lives, the lines of both streams wait and go out in the order they were
// written, at its end or at its interval; after it, each line goes out as it is written.
TEST(LineBatch, LinesOfBothStreamsWaitAndGoOutInTheirOrder) {
  {
    MergedStreams streams;
    std::string out;
    {
      LineBatch batch(std::chrono::hours(1));
      writeStdout("one\n");
      writeStderr("Warning: two\n");
      writeStdout("three\n");
      writeStdout("four\n");
      out += streams.take();
      EXPECT_EQ(out, "") << "a line went out before the batch's time";
      batch.finish();
      out += streams.take();
      EXPECT_EQ(out, "one\nWarning: two\nthree\nfour\n");
      writeStdout("after\n");
      EXPECT_EQ(streams.take(), "after\n");
    }  // a finished batch ends quietly
    EXPECT_EQ(streams.take(), "");
  }
  {
    MergedStreams streams;
    LineBatch batch(std::chrono::milliseconds(20));
    writeStdout("soon\n");
    std::string out;
    for (int i = 0; i < 3000 && out.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      out += streams.take();
    }
    EXPECT_EQ(out, "soon\n") << "the line did not go out while the batch lived";
  }
}

}  // namespace
}  // namespace orvak::util
