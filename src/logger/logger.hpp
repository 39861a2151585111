#pragma once
// Console status lines with fixed emoji markers. Info, Success, Warning and Progress go to
// standard output, Error to standard error; the four Debug operations print only in verbose
// mode. In quiet mode Info, Success and Progress lines are dropped; warnings, errors and the
// lines written with Summary (a command's result and final summary) still print. Each line is
// formatted in full and written in one write.

#include <memory>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "util/console.hpp"

namespace orvak::logger {

enum class Level {
  Info,
  Success,
  Warning,
  Error,
  Progress,
  Debug,
  DebugURL,
  DebugToken,
  DebugSensitive
};

// The marker put in front of a message of the given level.
std::string_view marker(Level level);

class Logger {
 public:
  virtual ~Logger() = default;

  template <class... A>
  void info(fmt::format_string<A...> f, A&&... a) {
    log(Level::Info, f, std::forward<A>(a)...);
  }
  template <class... A>
  void success(fmt::format_string<A...> f, A&&... a) {
    log(Level::Success, f, std::forward<A>(a)...);
  }
  template <class... A>
  void warning(fmt::format_string<A...> f, A&&... a) {
    log(Level::Warning, f, std::forward<A>(a)...);
  }
  template <class... A>
  void error(fmt::format_string<A...> f, A&&... a) {
    log(Level::Error, f, std::forward<A>(a)...);
  }
  template <class... A>
  void progress(fmt::format_string<A...> f, A&&... a) {
    log(Level::Progress, f, std::forward<A>(a)...);
  }
  template <class... A>
  void debug(fmt::format_string<A...> f, A&&... a) {
    log(Level::Debug, f, std::forward<A>(a)...);
  }
  template <class... A>
  void debugURL(fmt::format_string<A...> f, A&&... a) {
    log(Level::DebugURL, f, std::forward<A>(a)...);
  }
  template <class... A>
  void debugToken(fmt::format_string<A...> f, A&&... a) {
    log(Level::DebugToken, f, std::forward<A>(a)...);
  }
  template <class... A>
  void debugSensitive(fmt::format_string<A...> f, A&&... a) {
    log(Level::DebugSensitive, f, std::forward<A>(a)...);
  }

  // A line of the command's result or final summary with the marker of the given level: kept
  // in quiet mode; left out while standard output is kept for a document, which then is the
  // result.
  template <class... A>
  void summary(Level level, fmt::format_string<A...> f, A&&... a) {
    if (util::stdoutKeptForDocument()) return;
    write(level, fmt::format(f, std::forward<A>(a)...));
  }

  // Whether the debug operations print.
  virtual bool verbose() const = 0;
  // Whether Info, Success and Progress lines are dropped.
  virtual bool quiet() const = 0;
  // Whether a line of the given level prints: the one rule for lines written through this
  // logger and for those a caller writes itself with a marker of its own.
  bool shows(Level level) const {
    if (isDebug(level)) return verbose();
    return !(quiet() && droppedWhenQuiet(level));
  }

 protected:
  // Writes one finished message (without marker and line break) at the given level.
  virtual void write(Level level, std::string_view message) = 0;

 private:
  template <class... A>
  void log(Level level, fmt::format_string<A...> f, A&&... a) {
    if (!shows(level)) return;  // skip the formatting work too
    write(level, fmt::format(f, std::forward<A>(a)...));
  }
  static bool isDebug(Level level) { return level >= Level::Debug; }
  static bool droppedWhenQuiet(Level level) {
    return level == Level::Info || level == Level::Success || level == Level::Progress;
  }
};

// A console logger with the given verbose and quiet switches. The command that runs makes one
// from its settings and hands it to everything it wires.
std::unique_ptr<Logger> consoleLogger(bool verbose, bool quiet = false);

// A logger that prints nothing, not even its summaries (for callers with nobody to tell, such
// as tools that only decode answers).
std::shared_ptr<Logger> silentLogger();

}  // namespace orvak::logger
