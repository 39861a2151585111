#include "commands/console_printer.hpp"

#include <fmt/format.h>

#include "util/console.hpp"
#include "util/text.hpp"

namespace orvak::commands {
namespace {

// 2048 → "2,048".
std::string groupedCount(int64_t n) {
  std::string digits = std::to_string(n);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && digits[i - 1] != '-' && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

}  // namespace

ConsolePrinter::ConsolePrinter(bool verbose) : log_(logger::New(verbose)) {}

ConsolePrinter::ConsolePrinter() : log_(logger::FromSettings()) {}

void ConsolePrinter::note(logger::Level level, std::string_view text) {
  switch (level) {
    case logger::Level::Info: log_->Info("{}", text); break;
    case logger::Level::Success: log_->Success("{}", text); break;
    case logger::Level::Warning: log_->Warning("{}", text); break;
    case logger::Level::Error: log_->Error("{}", text); break;
    case logger::Level::Progress: log_->Progress("{}", text); break;
    case logger::Level::Debug: log_->Debug("{}", text); break;
    case logger::Level::DebugURL: log_->DebugURL("{}", text); break;
    case logger::Level::DebugToken: log_->DebugToken("{}", text); break;
    case logger::Level::DebugSensitive: log_->DebugSensitive("{}", text); break;
  }
}

void ConsolePrinter::partRetry(const upload::UploadFile& file, int64_t part, int64_t parts,
                               std::chrono::milliseconds wait, const util::Error& error) {
  util::writeStdout(fmt::format("🔄 Retrying part {}/{} of {} in {}: {}\n", groupedCount(part), groupedCount(parts),
                                util::terminalSafe(file.RelativePath), util::formatDuration(wait), error.message()));
}

void ConsolePrinter::fileResumed(const upload::UploadFile& file, int64_t part, int64_t parts,
                                 std::string_view uploadId) {
  util::writeStdout(fmt::format("🔄 Resuming {} at part {}/{} (upload ID {})\n", util::terminalSafe(file.RelativePath),
                                groupedCount(part), groupedCount(parts), util::terminalSafe(std::string(uploadId))));
}

}  // namespace orvak::commands
