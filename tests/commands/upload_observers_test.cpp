/*
 * Sends one made-up run of upload events through UploadObservers to two recording observers, then
 * compares what each wrote down. One observer is added without the periodic summaries, the other
 * with them. The events are called by hand, so no folder is scanned and no file is sent.
 */
#include <gtest/gtest.h>

#include "commands/upload_observers.hpp"
#include "support/recording_observer.hpp"

namespace orvak::commands {
namespace {

using orvak::testing::RecordingObserver;

// Every event reaches every observer, in order; the periodic summaries only those that take
// them (the printer gives them up to the live block on a terminal).
TEST(UploadObservers, EveryEventReachesEveryObserver) {
  RecordingObserver printer, live(/*debug=*/true);
  UploadObservers all;
  all.add(printer, /*periodic=*/false);
  all.add(live);
  // Only live is built with debug set, and one such observer is enough.
  EXPECT_TRUE(all.wantsDebug());

  upload::UploadFile file;
  file.relativePath = "Game/a.pak";
  file.size = 10;
  const util::Error failure("connection reset");
  all.note(logger::Level::Info, "Starting file uploads");
  upload::DirectoryScan scan;
  all.scanStarted("/b/Game", "Game");
  all.entrySkipped(upload::SkippedEntry{"Game/.env"});
  all.checksumStarted(file);
  all.fileScanned(file);
  all.scanDone(scan);
  all.transferStarted({upload::TransferMode::Concurrent, 1, 10, 32});
  all.fileStarted(file, upload::FileSlot::concurrent());
  all.bytesSent(file, 10);
  all.partDone(file, 1, 2);
  all.partRetry(file, 2, 2, std::chrono::milliseconds(5), failure);
  all.fileCompleting(file);
  all.fileResumed(file, 2, 2, "upload-1");
  all.attemptFailed(file, 1, failure);
  all.fileRetry(file, 1, 3, std::chrono::milliseconds(5));
  all.fileDone(file, upload::FileSlot::sequential(1, 1), 2);
  all.fileFailed(file, upload::FileSlot::sequential(1, 1), failure);
  all.poolProgress({0, 1, 1, 0});
  all.transferDone(1);

  auto seen = live.events();
  auto printed = printer.events();
  // The one extra event is poolProgress, which is sent once above.
  ASSERT_EQ(seen.size(), printed.size() + 1) << live.text() << "--\n" << printer.text();
  // Counts the printer's events and stays put while the loop skips poolProgress, so the others are
  // compared pair by pair.
  size_t p = 0;
  for (const auto& event : seen) {
    if (event.starts_with("poolProgress")) continue;
    EXPECT_EQ(printed.at(p++), event);
  }
  EXPECT_EQ(live.bytesOf("Game/a.pak"), 10);
  EXPECT_EQ(printer.bytesOf("Game/a.pak"), 10);
  EXPECT_EQ(seen.front(), "info: Starting file uploads");
  EXPECT_EQ(seen.at(1), "scanStarted /b/Game Game");
}

}  // namespace
}  // namespace orvak::commands
