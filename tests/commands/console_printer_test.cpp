// The console lines of an upload: each event the engine reports, as the console shows it.
#include <functional>

#include <gtest/gtest.h>

#include "commands/console_printer.hpp"
#include "util/deadline.hpp"

namespace orvak::commands {
namespace {

using std::chrono::milliseconds;

const upload::UploadFile kPrinterBigFile{"/b/Game/Data/big.pak", "Game/Data/big.pak", 3'250'585, "",
                                         ""};
const upload::UploadFile kPrinterOddFile{"/b/Game/a\x1b[2J.bin", "Game/a\x1b[2J.bin", 0, "", ""};

TEST(ConsolePrinter, EachEventAsItsLines) {
  struct Case {
    const char* name;
    std::function<void(ConsolePrinter&)> event;
    std::string out;
    std::string err = "";
  } cases[] = {
      {"sequential start",
       [](ConsolePrinter& p) {
         p.transferStarted({upload::TransferMode::Sequential, 1, 3, 1});
       },
       "🔄 Starting sequential uploads for 1 files...\n"},
      {"concurrent start",
       [](ConsolePrinter& p) {
         p.transferStarted({upload::TransferMode::Concurrent, 40, 9, 32});
       },
       "🚀 Multiple files detected (40), using concurrent uploads...\n"
       "🚀 Starting concurrent uploads for 40 files with 32 workers...\n"},
      {"sequential file", [](ConsolePrinter& p) { p.fileStarted(kPrinterBigFile, 2, 3); },
       "\n📤 Processing file 2/3: Game/Data/big.pak (3.10 MB)\n"},
      {"concurrent file", [](ConsolePrinter& p) { p.fileStarted(kPrinterBigFile, 0, 0); }, ""},
      {"sequential done", [](ConsolePrinter& p) { p.fileDone(kPrinterBigFile, 2, 3, 1); },
       "✅ Successfully uploaded file 2/3: Game/Data/big.pak\n📊 Progress: 2/3 files completed "
       "(66.7%)\n"},
      {"concurrent done", [](ConsolePrinter& p) { p.fileDone(kPrinterBigFile, 0, 0, 1); },
       "✅ Successfully uploaded Game/Data/big.pak\n"},
      {"concurrent done on a retry",
       [](ConsolePrinter& p) { p.fileDone(kPrinterBigFile, 0, 0, 3); },
       "✅ Upload succeeded on retry attempt 3 for Game/Data/big.pak\n✅ Successfully uploaded "
       "Game/Data/big.pak\n"},
      {"sequential failure",
       [](ConsolePrinter& p) { p.fileFailed(kPrinterBigFile, 1, 1, util::Error("boom")); },
       "❌ Failed to upload file 1/1: Game/Data/big.pak - boom\n"},
      {"sequential timeout",
       [](ConsolePrinter& p) {
         p.fileFailed(kPrinterBigFile, 1, 1, util::errorf("late: {}", util::ErrDeadlineExceeded));
       },
       "⏰ Upload timeout for file 1/1: Game/Data/big.pak after 30 minutes\n"},
      {"concurrent failure",
       [](ConsolePrinter& p) { p.fileFailed(kPrinterBigFile, 0, 0, util::Error("boom")); }, ""},
      {"attempt failed",
       [](ConsolePrinter& p) { p.attemptFailed(kPrinterBigFile, 1, util::Error("status 500")); },
       "❌ Upload attempt 1 failed for Game/Data/big.pak: status 500\n"},
      {"file retry",
       [](ConsolePrinter& p) { p.fileRetry(kPrinterBigFile, 2, 3, milliseconds(4000)); },
       "🔄 Retry attempt 2/3 for Game/Data/big.pak (waiting 4s)...\n"},
      {"part retry",
       [](ConsolePrinter& p) {
         p.partRetry(kPrinterBigFile, 7, 2048, milliseconds(2000), util::Error("reset"));
       },
       "🔄 Retrying part 7/2,048 of Game/Data/big.pak in 2s: reset\n"},
      {"part retry, a wait with jitter in whole seconds",
       [](ConsolePrinter& p) {
         p.partRetry(kPrinterBigFile, 7, 2048, milliseconds(4391), util::Error("reset"));
       },
       "🔄 Retrying part 7/2,048 of Game/Data/big.pak in 4s: reset\n"},
      {"part retry, short wait",
       [](ConsolePrinter& p) {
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
         p.partDone(kPrinterBigFile, 1, 2);
         p.bytesSent(kPrinterBigFile, 100);
       },
       ""},
      {"pool progress",
       [](ConsolePrinter& p) {
         p.poolProgress({1, 3, 2, 0});
       },
       "📊 Progress: 33.3% (1/3 files) - 2 workers active, 0 waiting\n"
       "⚡ Active uploads: 2 concurrent files being processed\n"},
      {"sequential end",
       [](ConsolePrinter& p) {
         p.transferStarted({upload::TransferMode::Sequential, 0, 0, 1});
         p.transferDone(0);
       },
       "🔄 Starting sequential uploads for 0 files...\n\n🎉 All 0 files uploaded successfully!\n"},
      {"concurrent end", [](ConsolePrinter& p) { p.transferDone(2); },
       "🎉 All 2 files uploaded successfully!\n"},
      {"notes by level",
       [](ConsolePrinter& p) {
         p.note(logger::Level::Info, "");
         p.note(logger::Level::Success, "Got upload params for a");
         p.note(logger::Level::Warning, "Warning: No root folder name set, using fallback: .");
         p.note(logger::Level::Progress, "Uploading a (3 B)");
         p.note(logger::Level::Debug, "hidden unless verbose");
         p.note(logger::Level::Error, "Failed to get signed URL for part 1: x");
       },
       "ℹ️  \n✅ Got upload params for a\n⚠️  Warning: No root folder name set, using "
       "fallback: "
       ".\n🔄 Uploading a (3 B)\n",
       "❌ Failed to get signed URL for part 1: x\n"},
      {"remarks",
       [](ConsolePrinter& p) {
         p.remark(upload::Sign::Scan, "Scanning directory structure...");
         p.remark(upload::Sign::Skip, "Skipping hidden/system file: .env");
         p.remark(upload::Sign::Send, "Starting multipart upload for a...");
         p.remark(upload::Sign::Failure, "Failed to upload part 2: x");
       },
       "🔍 Scanning directory structure...\n⏭️  Skipping hidden/system file: .env\n"
       "📤 Starting multipart upload for a...\n❌ Failed to upload part 2: x\n"},
  };
  for (const auto& c : cases) {
    ConsolePrinter printer(false);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    c.event(printer);
    std::string err = ::testing::internal::GetCapturedStderr();
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, c.out) << c.name;
    EXPECT_EQ(err, c.err) << c.name;
  }
}

TEST(ConsolePrinter, DebugNotesOnlyWhenVerbose) {
  for (bool verbose : {false, true}) {
    ConsolePrinter printer(verbose);
    EXPECT_EQ(printer.wantsDebug(), verbose);
    ::testing::internal::CaptureStdout();
    printer.note(logger::Level::Debug, "Sequential mode - no concurrency");
    printer.note(logger::Level::DebugURL, "Upload URL: x");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              verbose ? "🔧 Debug: Sequential mode - no concurrency\n🌐 Debug: Upload URL: x\n" : "");
  }
}

}  // namespace
}  // namespace orvak::commands
