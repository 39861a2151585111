#include "commands/console_printer.hpp"

namespace orvak::commands {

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

}  // namespace orvak::commands
