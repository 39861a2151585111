#include <unistd.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "util/console.hpp"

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

TEST(ConsoleLines, LinesFromManyThreadsArriveWholeAndGoAroundAnOverlaySetMeanwhile) {
  constexpr int kThreads = 8;
  constexpr int kLines = 300;
  for (bool withOverlay : {false, true}) {
    SCOPED_TRACE(withOverlay ? "an overlay set while the threads print" : "no overlay");
    MarkerOverlay overlay;
    std::string out;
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
      }
      for (auto& th : threads) th.join();
      setStreamOverlay(nullptr);
      out = captured.finish();
    }

    // Before the overlay is drawn: whole lines. From its drawing on: every line between the
    // overlay's erasure and its drawing again.
    std::map<std::string, int> seen;
    size_t at = 0;
    bool drawn = false;
    while (at < out.size()) {
      if (!drawn && out.compare(at, 8, "<block>\n") == 0) {
        drawn = true;
        at += 8;
        continue;
      }
      if (drawn) {
        ASSERT_EQ(out.compare(at, 7, "<erase>"), 0) << "at byte " << at;
        at += 7;
      }
      size_t end = out.find('\n', at);
      ASSERT_NE(end, std::string::npos);
      ++seen[out.substr(at, end + 1 - at)];
      at = end + 1;
      if (drawn) {
        ASSERT_EQ(out.compare(at, 8, "<block>\n"), 0) << "at byte " << at;
        at += 8;
      }
    }
    EXPECT_EQ(drawn, withOverlay);
    ASSERT_EQ(seen.size(), static_cast<size_t>(kThreads * kLines));
    for (int t = 0; t < kThreads; ++t) {
      for (int i = 0; i < kLines; ++i) EXPECT_EQ(seen[consoleTestLine(t, i)], 1) << t << " " << i;
    }
  }
}

}  // namespace
}  // namespace orvak::util
