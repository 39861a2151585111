// The console lines of an upload: each event the engine reports, as the console shows it.
#include <functional>

#include <gtest/gtest.h>

#include "commands/console_printer.hpp"
#include "upload/scanner.hpp"
#include "util/deadline.hpp"

namespace orvak::commands {
namespace {

using std::chrono::milliseconds;

// The size is picked for rounding: 3,250,585 / 1,048,576 is just under 3.1, which the printer
// shows as 3.10 MB.
const upload::UploadFile kPrinterBigFile{"/b/Game/Data/big.pak", "Game/Data/big.pak", 3'250'585, "",
                                         ""};
// A file name with a raw escape character in it. Printed as is, it would act on the terminal, so
// the printer has to show it as the visible text \x1b.
const upload::UploadFile kPrinterOddFile{"/b/Game/a\x1b[2J.bin", "Game/a\x1b[2J.bin", 0, "", ""};

// Each case fires one or more events at a fresh printer and compares both streams in full. An
// empty expectation is therefore a real check: the event must print nothing.
TEST(ConsolePrinter, EachEventAsItsLines) {
  struct Case {
    const char* name;
    std::function<void(ConsolePrinter&)> event;
    std::string out;
    // Cases that leave this out assert that nothing reaches stderr.
    std::string err = "";
  } cases[] = {
      {"sequential start",
       [](ConsolePrinter& p) {
         // The file count comes second and the worker count last. The wording is not adapted to
         // the number, so one file reads "1 files".
         p.transferStarted({upload::TransferMode::Sequential, 1, 3, 1});
       },
       "🔄 Starting sequential uploads for 1 files...\n"},
      {"concurrent start",
       [](ConsolePrinter& p) {
         // The concurrent start prints two lines, the second with the 32 workers; the 9 shows up
         // in neither.
         p.transferStarted({upload::TransferMode::Concurrent, 40, 9, 32});
       },
       "🚀 Multiple files detected (40), using concurrent uploads...\n"
       "🚀 Starting concurrent uploads for 40 files with 32 workers...\n"},
      {"sequential file",
       [](ConsolePrinter& p) {
         // A sequential file opens with an empty line to set its block apart. In a concurrent run
         // the start of a file is silent, as lines of several files would mix.
         p.fileStarted(kPrinterBigFile, upload::FileSlot::sequential(2, 3));
       },
       "\n📤 Processing file 2/3: Game/Data/big.pak (3.10 MB)\n"},
      {"concurrent file",
       [](ConsolePrinter& p) { p.fileStarted(kPrinterBigFile, upload::FileSlot::concurrent()); },
       ""},
      {"sequential done",
       [](ConsolePrinter& p) {
         // The percentage is taken from the slot: file 2 of 3 done gives 66.7%. A concurrent slot
         // has no position, so the case after this one expects neither a count nor a progress
         // line.
         p.fileDone(kPrinterBigFile, upload::FileSlot::sequential(2, 3), 1);
       },
       "✅ Successfully uploaded file 2/3: Game/Data/big.pak\n📊 Progress: 2/3 files completed "
       "(66.7%)\n"},
      {"concurrent done",
       [](ConsolePrinter& p) { p.fileDone(kPrinterBigFile, upload::FileSlot::concurrent(), 1); },
       "✅ Successfully uploaded Game/Data/big.pak\n"},
      {"concurrent done on a retry",
       [](ConsolePrinter& p) { p.fileDone(kPrinterBigFile, upload::FileSlot::concurrent(), 3); },
       "✅ Upload succeeded on retry attempt 3 for Game/Data/big.pak\n✅ Successfully uploaded "
       "Game/Data/big.pak\n"},
      {"sequential failure",
       [](ConsolePrinter& p) {
         // A sequential failure gives position, path and cause on one line, on stdout like the
         // progress lines.
         p.fileFailed(kPrinterBigFile, upload::FileSlot::sequential(1, 1), util::Error("boom"));
       },
       "❌ Failed to upload file 1/1: Game/Data/big.pak - boom\n"},
      {"sequential timeout",
       [](ConsolePrinter& p) {
         // The deadline error is wrapped in another message, so the printer has to look through
         // the chain to recognise it. The timeout text then replaces the cause, and "late" does
         // not appear.
         p.fileFailed(kPrinterBigFile, upload::FileSlot::sequential(1, 1),
                      util::errorf("late: {}", util::ErrDeadlineExceeded));
       },
       "⏰ Upload timeout for file 1/1: Game/Data/big.pak after 30 minutes\n"},
      {"concurrent failure",
       [](ConsolePrinter& p) {
         // The final failure of a concurrent file prints nothing at this point, although the same
         // call with a sequential slot does.
         p.fileFailed(kPrinterBigFile, upload::FileSlot::concurrent(), util::Error("boom"));
       },
       ""},
      {"attempt failed",
       [](ConsolePrinter& p) { p.attemptFailed(kPrinterBigFile, 1, util::Error("status 500")); },
       "❌ Upload attempt 1 failed for Game/Data/big.pak: status 500\n"},
      {"file retry",
       [](ConsolePrinter& p) { p.fileRetry(kPrinterBigFile, 2, 3, milliseconds(4000)); },
       "🔄 Retry attempt 2/3 for Game/Data/big.pak (waiting 4s)...\n"},
      {"part retry",
       [](ConsolePrinter& p) {
         // Part numbers are grouped by thousands, so 2048 reads 2,048, and a wait of 2000 ms reads
         // 2s.
         p.partRetry(kPrinterBigFile, 7, 2048, milliseconds(2000), util::Error("reset"));
       },
       "🔄 Retrying part 7/2,048 of Game/Data/big.pak in 2s: reset\n"},
      {"part retry, a wait with jitter in whole seconds",
       [](ConsolePrinter& p) {
         // A wait of a second or more is shown in whole seconds: 4391 ms becomes 4s, so the jitter
         // does not clutter the line.
         p.partRetry(kPrinterBigFile, 7, 2048, milliseconds(4391), util::Error("reset"));
       },
       "🔄 Retrying part 7/2,048 of Game/Data/big.pak in 4s: reset\n"},
      {"part retry, short wait",
       [](ConsolePrinter& p) {
         // Below one second the wait stays in milliseconds, since whole seconds would show 0s for
         // 250 ms.
         p.partRetry(kPrinterBigFile, 1234567, 1234567, milliseconds(250), util::Error("x"));
       },
       "🔄 Retrying part 1,234,567/1,234,567 of Game/Data/big.pak in 250ms: x\n"},
      {"resumed", [](ConsolePrinter& p) { p.fileResumed(kPrinterBigFile, 1213, 2048, "mp-77"); },
       "🔄 Resuming Game/Data/big.pak at part 1,213/2,048 (upload ID mp-77)\n"},
      {"resumed, outside text escaped",
       [](ConsolePrinter& p) { p.fileResumed(kPrinterOddFile, 1, 999, "id\r"); },
       "🔄 Resuming Game/a\\x1b[2J.bin at part 1/999 (upload ID id\\r)\n"},
      {"part done and bytes show nothing",
       [](ConsolePrinter& p) {
         // These two events can come very often during an upload; on the console they must stay
         // silent.
         p.partDone(kPrinterBigFile, 1, 2);
         p.bytesSent(kPrinterBigFile, 100);
       },
       ""},
      {"pool progress",
       [](ConsolePrinter& p) {
         // The values are completed, total, active and waiting, in that order: 1 of 3 gives 33.3%,
         // with 2 active and 0 waiting.
         p.poolProgress({1, 3, 2, 0});
       },
       "📊 Progress: 33.3% (1/3 files) - 2 workers active, 0 waiting\n"
       "⚡ Active uploads: 2 concurrent files being processed\n"},
      {"sequential end",
       [](ConsolePrinter& p) {
         // The printer remembers the mode from transferStarted: after a sequential start the
         // closing line is preceded by an empty one. The concurrent end case below fires
         // transferDone alone and expects no such gap. Zero files must still give a proper ending.
         p.transferStarted({upload::TransferMode::Sequential, 0, 0, 1});
         p.transferDone(0);
       },
       "🔄 Starting sequential uploads for 0 files...\n\n🎉 All 0 files uploaded successfully!\n"},
      {"concurrent end", [](ConsolePrinter& p) { p.transferDone(2); },
       "🎉 All 2 files uploaded successfully!\n"},
      {"notes by level",
       [](ConsolePrinter& p) {
         // An empty note is not dropped; it prints its marker and two spaces, which serves as a
         // spacer line.
         p.note(logger::Level::Info, "");
         p.note(logger::Level::Success, "Got upload params for a");
         p.note(logger::Level::Warning, "Warning: No root folder name set, using fallback: .");
         p.note(logger::Level::Progress, "Uploading a (3 B)");
         // The printer is not verbose here, so this note must leave no trace in the expected text.
         p.note(logger::Level::Debug, "hidden unless verbose");
         // Error is the one level in this list that goes to stderr; the others that print go to
         // stdout.
         p.note(logger::Level::Error, "Failed to get signed URL for part 1: x");
       },
       "ℹ️  \n✅ Got upload params for a\n⚠️  Warning: No root folder name set, using "
       "fallback: "
       ".\n🔄 Uploading a (3 B)\n",
       "❌ Failed to get signed URL for part 1: x\n"},
      {"the scan, in walk order",
       [](ConsolePrinter& p) {
         // The events are fired by hand in the order a walk would raise them, and the expected
         // text must follow that order line by line.
         upload::DirectoryScan scan;
         scan.files = {upload::UploadFile{"/b/Game/a.pak", "Game/a.pak", 2048, "", "x"},
                       upload::UploadFile{"/b/Game/b\x1b.pak", "Game/b\x1b.pak", 1, "", "y"}};
         // The total is set by hand to match the two sizes, 2048 + 1. 2049 bytes are shown as 2.0
         // KB.
         scan.totalSize = 2049;
         p.scanStarted("/b/Game", "Game");
         // HiddenName here and SystemFile below share one wording, so the user sees the same line
         // for both reasons.
         p.entrySkipped(upload::SkippedEntry{"Game/.env", upload::SkipReason::HiddenName});
         p.checksumStarted(scan.files[0]);
         p.fileScanned(scan.files[0]);  // verbose only
         p.entrySkipped(upload::SkippedEntry{"Game/Thumbs.db", upload::SkipReason::SystemFile});
         // The last value marks a folder, which adds the slash after the name. The state folder
         // also has its own wording, telling the user that it belongs to the tool and not to the
         // game.
         p.entrySkipped(upload::SkippedEntry{"Game/.orvak-upload-state",
                                             upload::SkipReason::StateFolder, true});
         // This name contains an escape character, so the checksum line has to escape it too, as
         // \x1b.
         p.checksumStarted(scan.files[1]);
         p.scanDone(scan);
       },
       "🔍 Scanning directory structure...\n🔍 Absolute root path: /b/Game\n"
       "🔍 Root folder name: Game\n⏭️  Skipping hidden/system file: Game/.env\n"
       "🔍 Calculating checksum for: Game/a.pak\n⏭️  Skipping hidden/system file: "
       "Game/Thumbs.db\n"
       "⏭️  Skipping orvak's upload state: Game/.orvak-upload-state/\n"
       "🔍 Calculating checksum for: Game/b\\x1b.pak\n"
       "✅ Directory scan complete: 2 files, 2.0 KB total\nℹ️  \n"},
      {"the scan's end with what it left out",
       [](ConsolePrinter& p) {
         upload::DirectoryScan scan;
         // Files and folders are counted apart, the second entry being marked as a folder: hence
         // "1 file and 1 folder".
         scan.excluded = {upload::ExcludedEntry{"Game/a.pdb"},
                          upload::ExcludedEntry{"Game/Logs", true}};
         scan.unmatchedPatterns = {"*.PDB"};
         // Two links first, for the plural wording; the second call below has one left, for the
         // singular.
         scan.outsideLinks = {upload::OutsideLink{"Game/a", "/x/a"},
                              upload::OutsideLink{"Game/b", "/x/b"}};
         p.scanDone(scan);
         // The same scan is printed again with one link and nothing excluded or unmatched. The
         // lines for the emptied lists must vanish altogether instead of reporting zero.
         scan.outsideLinks.pop_back();
         scan.excluded.clear();
         scan.unmatchedPatterns.clear();
         p.scanDone(scan);
       },
       "✅ Directory scan complete: 0 files, 0 B total\n"
       "ℹ️  Excluded 1 file and 1 folder (not read, registered or sent)\n"
       "⚠️  Exclude pattern \"*.PDB\" matched no file\n"
       "⚠️  2 files are links to files outside the build folder: their targets' content is "
       "uploaded (--dry-run lists them)\nℹ️  \n"
       "✅ Directory scan complete: 0 files, 0 B total\n"
       "⚠️  1 file is a link to a file outside the build folder: its target's content is "
       "uploaded "
       "(--dry-run lists it)\nℹ️  \n"},
  };
  for (const auto& c : cases) {
    // A new printer for each case, because it keeps the transfer mode between events and one case
    // would otherwise affect the next.
    ConsolePrinter printer(logger::consoleLogger(false));
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    c.event(printer);
    // Both captures are ended before the comparisons, so that a failure message is printed to the
    // real output instead of being swallowed by a capture.
    std::string err = ::testing::internal::GetCapturedStderr();
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, c.out) << c.name;
    EXPECT_EQ(err, c.err) << c.name;
  }
}

// The scan's debug lines: every file found, and the first five of the scan.
TEST(ConsolePrinter, TheScansDebugLinesOnlyWhenVerbose) {
  // The total size is left unset, so the summary says 0 B although the sizes 0 to 5 add up to 15:
  // the printer takes the total from the scan and does not sum the files.
  upload::DirectoryScan scan;
  // Six files are one more than the listing shows, so Game/f5 must be missing from the verbose
  // text. Using the index as the size makes each line distinct.
  for (int i = 0; i < 6; ++i)
    scan.files.push_back(upload::UploadFile{"", "Game/f" + std::to_string(i), i});
  for (bool verbose : {false, true}) {
    ConsolePrinter printer(logger::consoleLogger(verbose));
    ::testing::internal::CaptureStdout();
    // Just one file is reported as found, so the expected text holds a single "Found file" line,
    // ahead of the summary.
    printer.fileScanned(scan.files[1]);
    printer.scanDone(scan);
    std::string expected = "✅ Directory scan complete: 6 files, 0 B total\nℹ️  \n";
    if (verbose) {
      expected =
          "🔧 Debug: Found file: Game/f1 (1 B)\n✅ Directory scan complete: 6 files, 0 B total\n"
          "🔧 Debug: First 5 files found:\n🔧 Debug:   1. Game/f0 (0 B)\n"
          "🔧 Debug:   2. Game/f1 (1 B)\n🔧 Debug:   3. Game/f2 (2 B)\n"
          "🔧 Debug:   4. Game/f3 (3 B)\n🔧 Debug:   5. Game/f4 (4 B)\nℹ️  \n";
    }
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), expected) << verbose;
  }
}

TEST(ConsolePrinter, DebugNotesOnlyWhenVerbose) {
  for (bool verbose : {false, true}) {
    ConsolePrinter printer(logger::consoleLogger(verbose));
    // wantsDebug has to agree with what is printed, so that a caller can rely on it to skip
    // preparing debug text.
    EXPECT_EQ(printer.wantsDebug(), verbose);
    ::testing::internal::CaptureStdout();
    printer.note(logger::Level::Debug, "Sequential mode - no concurrency");
    // The two debug levels are hidden and shown together but differ in their marker, as the
    // expected text below shows.
    printer.note(logger::Level::DebugURL, "Upload URL: x");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              verbose ? "🔧 Debug: Sequential mode - no concurrency\n🌐 Debug: Upload URL: x\n" : "");
  }
}

// Quiet mode keeps the failures and warnings of an upload and nothing of its steps and progress,
// whatever the event.
TEST(ConsolePrinter, QuietKeepsFailuresAndWarningsOnly) {
  const util::Error cause("status 500");
  // Here the second argument turns quiet mode on. From this line to transferDone, every event must
  // print nothing on either stream; the comparisons at the end cover the whole run at once.
  ConsolePrinter printer(logger::consoleLogger(false, /*quiet=*/true));
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  printer.transferStarted({upload::TransferMode::Sequential, 2, 3, 1});
  printer.transferStarted({upload::TransferMode::Concurrent, 2, 3, 32});
  printer.fileStarted(kPrinterBigFile, upload::FileSlot::sequential(1, 2));
  printer.scanStarted("/b/Game", "Game");
  // Skipped entries are silent in quiet mode, for the state folder as well as for hidden names.
  printer.entrySkipped(upload::SkippedEntry{"Game/.env", upload::SkipReason::HiddenName});
  printer.entrySkipped(
      upload::SkippedEntry{"Game/.orvak-upload-state", upload::SkipReason::StateFolder, true});
  printer.checksumStarted(kPrinterBigFile);
  printer.fileStep({upload::FileStep::MultipartStarting, kPrinterBigFile});
  printer.note(logger::Level::Info, "Found 2 files");
  printer.note(logger::Level::Success, "Build created successfully with ID: b");
  printer.note(logger::Level::Progress, "Scanning directory for files");
  printer.note(logger::Level::Debug, "hidden unless verbose");
  // A retry carries an error but is still a step of the upload and not its failure, so quiet mode
  // drops it.
  printer.partRetry(kPrinterBigFile, 7, 21, milliseconds(2000), cause);
  printer.fileResumed(kPrinterBigFile, 11, 21, "upload-1");
  printer.fileRetry(kPrinterBigFile, 2, 3, milliseconds(4000));
  // Attempt 2 would normally add a line about the successful retry; quiet mode must hold back both
  // lines.
  printer.fileDone(kPrinterBigFile, upload::FileSlot::concurrent(), 2);
  printer.fileDone(kPrinterBigFile, upload::FileSlot::sequential(1, 2), 1);
  printer.poolProgress({1, 2, 1, 0});
  printer.transferDone(2);
  // What still shows, in order.
  printer.attemptFailed(kPrinterBigFile, 1, cause);
  // The event below takes the error by address, so it needs a named object that lives until the
  // call returns.
  const util::Error partFailure("x");
  printer.partStep({.step = upload::PartStep::Failed,
                    .file = kPrinterBigFile,
                    .part = 2,
                    .error = &partFailure});
  printer.note(logger::Level::Warning, "Failed to mark upload as failed: x");
  // The position 2/2 is still printed, even though the lines that would have announced this file
  // were suppressed.
  printer.fileFailed(kPrinterBigFile, upload::FileSlot::sequential(2, 2), cause);
  printer.note(logger::Level::Error, "Upload failed, marking build as failed: x");
  std::string err = ::testing::internal::GetCapturedStderr();
  std::string out = ::testing::internal::GetCapturedStdout();
  // Failures and warnings of the upload stay on stdout in quiet mode, while the Error note goes to
  // stderr. The streams are captured apart, so the order between them is not checked.
  EXPECT_EQ(out,
            "❌ Upload attempt 1 failed for Game/Data/big.pak: status 500\n"
            "❌ Failed to upload part 2: x\n"
            "⚠️  Failed to mark upload as failed: x\n"
            "❌ Failed to upload file 2/2: Game/Data/big.pak - status 500\n");
  EXPECT_EQ(err, "❌ Upload failed, marking build as failed: x\n");
}

}  // namespace
}  // namespace orvak::commands
