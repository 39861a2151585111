// The console lines of part retries and resumed multipart files.
#include <gtest/gtest.h>

#include "commands/console_printer.hpp"

namespace orvak::commands {
namespace {

TEST(ConsolePrinterLines, PartRetryAndResumedFile) {
  api::UploadFile big;
  big.RelativePath = "Data/big\x1b[2J.pak";
  ConsolePrinter printer(false);
  ::testing::internal::CaptureStdout();
  printer.partRetry(big, 7, 2048, std::chrono::seconds(2), util::Error("part upload failed with status 503: busy"));
  printer.partRetry(big, 1213, 1'234'567, std::chrono::milliseconds(1100), util::Error("x"));
  printer.fileResumed(big, 1213, 2048, "upload-1");
  printer.fileResumed(big, 21, 21, "id\x07");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "🔄 Retrying part 7/2,048 of Data/big\\x1b[2J.pak in 2s: part upload failed with status 503: busy\n"
            "🔄 Retrying part 1,213/1,234,567 of Data/big\\x1b[2J.pak in 1.1s: x\n"
            "🔄 Resuming Data/big\\x1b[2J.pak at part 1,213/2,048 (upload ID upload-1)\n"
            "🔄 Resuming Data/big\\x1b[2J.pak at part 21/21 (upload ID id\\x07)\n");
}

}  // namespace
}  // namespace orvak::commands
