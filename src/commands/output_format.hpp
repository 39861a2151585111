#pragma once
// The --output flag of the commands that answer scripts too. "text" (the default) prints for
// people as always. "json" keeps standard output for exactly one JSON document, written when the
// command ends, success or failure; every other line goes to standard error, and the run is
// quiet (as with --quiet). Every document starts with "schemaVersion"; the document of a failure
// has the members of the command's success, as far as the command got (null where it knows
// nothing), and ends with {"error": {"message": "<the text of the Error line>"}}. A command line
// that can't be parsed gets no document.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "cli/command.hpp"
#include "util/error.hpp"
#include "util/json_decode.hpp"

namespace orvak::commands {

enum class OutputFormat { Text, Json };

// Raised when a document changes in a way a script could notice (a member renamed, removed or
// given another type); an optional member added keeps it.
inline constexpr int kSchemaVersion = 1;

// "text" or "json"; anything else is an error that names the flag.
util::Result<OutputFormat> parseOutputFormat(const std::string& value);

// The chosen format of one command, and the document it ends with in JSON mode.
class CommandOutput {
 public:
  OutputFormat format() const { return format_; }
  bool json() const { return format_ == OutputFormat::Json; }

  // The members of the document as far as the command got: all of a success; those of a
  // failure before its "error".
  void setResult(util::OrderedJson result) { result_ = std::move(result); }
  // The members of a command that ended before it set a result (a flag missing, no access
  // token, no answer): made from what the flags tell when the command ends that way.
  void setUnanswered(std::function<util::OrderedJson()> make) { unanswered_ = std::move(make); }
  // For a command whose members are made when it ends (the upload's figures with its times):
  // made then, from the error when it fails; it takes precedence over a result.
  void setFailureDocument(std::function<util::OrderedJson(const util::Error&)> make) {
    failureDocument_ = std::move(make);
  }

  // The document as written for the way the command ended (with a line break at the end).
  std::string document(const util::Status& outcome) const;

  // Parses the flag's value and, in JSON mode, turns on the quiet flag of `cmd` (when it has
  // one), keeps standard output for the document while `steps` runs and writes it at the end.
  util::Status run(cli::Command& cmd, const std::function<util::Status()>& steps);

 private:
  friend std::shared_ptr<CommandOutput> addOutputFlag(cli::Command& cmd, const std::string& help);
  std::string flagValue_ = "text";
  OutputFormat format_ = OutputFormat::Text;
  std::optional<util::OrderedJson> result_;
  std::function<util::OrderedJson()> unanswered_;
  std::function<util::OrderedJson(const util::Error&)> failureDocument_;
};

inline constexpr const char* kOutputFlagHelp =
    "Output format: text for people, or json for one JSON document on standard output";

// Adds --output to the command and wraps its runs in the chosen format; the command's action
// asks the returned object which format was chosen and hands it its result.
std::shared_ptr<CommandOutput> addOutputFlag(cli::Command& cmd,
                                             const std::string& help = kOutputFlagHelp);

}  // namespace orvak::commands
