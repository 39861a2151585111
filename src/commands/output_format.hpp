#pragma once
// The --output flag of the commands that answer scripts too. "text" (the default) prints for
// people as always. "json" keeps standard output for exactly one JSON document, written when the
// command ends, success or failure; every other line goes to standard error, and the run is
// quiet (as with --quiet). The document of a success is the command's result; the document of
// a failure is {"error": {"message": "<the text of the Error line>"}}, followed by whatever the
// command set aside for that case (such as the build whose status failed). A command line that
// can't be parsed gets no document.

#include <functional>
#include <memory>
#include <string>

#include "cli/command.hpp"
#include "util/error.hpp"
#include "util/json_decode.hpp"

namespace orvak::commands {

enum class OutputFormat { Text, Json };

// "text" or "json"; anything else is an error that names the flag.
util::Result<OutputFormat> parseOutputFormat(const std::string& value);

// The chosen format of one command, and the document it ends with in JSON mode.
class CommandOutput {
 public:
  OutputFormat format() const { return format_; }
  bool json() const { return format_ == OutputFormat::Json; }

  // The document of a success.
  void setResult(util::OrderedJson result) { result_ = std::move(result); }
  // A field the document of a failure carries after "error".
  void setFailureField(const std::string& key, util::OrderedJson value) {
    failureFields_[key] = std::move(value);
  }
  // For a command whose failure document is its result as far as it got (the upload's figures
  // with the error): made from the error when the command fails.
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
  util::OrderedJson result_ = util::OrderedJson::object();
  util::OrderedJson failureFields_ = util::OrderedJson::object();
  std::function<util::OrderedJson(const util::Error&)> failureDocument_;
};

inline constexpr const char* kOutputFlagHelp =
    "Output format: text for people, or json for one JSON document on standard output";

// Adds --output to the command and wraps its runs in the chosen format; the command's action
// asks the returned object which format was chosen and hands it its result.
std::shared_ptr<CommandOutput> addOutputFlag(cli::Command& cmd,
                                             const std::string& help = kOutputFlagHelp);

}  // namespace orvak::commands
