/*
 * Writes log messages as marker, text and line break to the console, or drops them. The templates
 * of Logger decide whether a message prints and format it, then call the protected write of the
 * class made by consoleLogger or silentLogger.
 */
#include "logger/logger.hpp"

#include "util/console.hpp"

namespace orvak::logger {
namespace {

class ConsoleLogger final : public Logger {
 public:
  ConsoleLogger(bool verbose, bool quiet) : verbose_(verbose), quiet_(quiet) {}
  bool verbose() const override { return verbose_; }
  bool quiet() const override { return quiet_; }

 protected:
  void write(Level level, std::string_view message) override {
    // Relies on the Debug levels being the last enumerators. Summaries arrive here without the
    // shows() test, so this check covers them too; quiet is not looked at, which lets them print.
    if (level >= Level::Debug && !verbose_) return;
    std::string line;
    // Room for the longest marker, 12 bytes of UTF-8 for a Debug one, and the line break.
    line.reserve(message.size() + 16);
    line.append(marker(level));
    line.append(message);
    line.push_back('\n');
    if (level == Level::Error) {
      util::writeStderr(line);
    } else {
      util::writeStdout(line);
    }
  }

 private:
  bool verbose_;
  bool quiet_;
};

class SilentLogger final : public Logger {
 public:
  bool verbose() const override { return false; }
  bool quiet() const override { return true; }

 protected:
  void write(Level, std::string_view) override {}
};

}  // namespace

std::string_view marker(Level level) {
  switch (level) {
    case Level::Info:
      return "ℹ️  ";
    case Level::Success:
      return "✅ ";
    case Level::Warning:
      return "⚠️  ";
    case Level::Error:
      return "❌ ";
    case Level::Progress:
      return "🔄 ";
    case Level::Debug:
      return "🔧 Debug: ";
    case Level::DebugURL:
      return "🌐 Debug: ";
    case Level::DebugToken:
      return "🔑 Debug: ";
    case Level::DebugSensitive:
      return "🔒 Debug: ";
  }
  return "";
}

std::unique_ptr<Logger> consoleLogger(bool verbose, bool quiet) {
  return std::make_unique<ConsoleLogger>(verbose, quiet);
}

std::shared_ptr<Logger> silentLogger() {
  static const std::shared_ptr<Logger> silent = std::make_shared<SilentLogger>();
  return silent;
}

}  // namespace orvak::logger
