/*
 * Settles a command's output format and, in JSON mode, ends its run with one document.
 * addOutputFlag() hangs run() around the command; run() parses the flag before the steps start and
 * passes their outcome to document(), which takes its members from whatever the command handed
 * over meanwhile. In text mode the steps run with nothing added.
 */
#include "commands/output_format.hpp"

#include <fmt/format.h>

#include "util/console.hpp"
#include "util/json_text.hpp"
#include "util/text.hpp"

namespace orvak::commands {

util::Result<OutputFormat> parseOutputFormat(const std::string& value) {
  if (value == "text") return OutputFormat::Text;
  if (value == "json") return OutputFormat::Json;
  return util::fail(util::Error(fmt::format(
      "invalid argument {} for \"--output\" flag: must be text or json", util::quote(value))));
}

std::string CommandOutput::document(const util::Status& outcome) const {
  util::OrderedJson members = util::OrderedJson::object();
  // On success failureDocument_ is not consulted, even when set. With neither a result nor a
  // maker, the document holds only the version and, after a failure, the error.
  if (!outcome && failureDocument_) {
    members = failureDocument_(outcome.error());
  } else if (result_) {
    members = *result_;
  } else if (unanswered_) {
    members = unanswered_();
  }
  util::OrderedJson doc = {{"schemaVersion", kSchemaVersion}};
  for (const auto& [key, value] : members.items()) {
    // Both names are reserved, so a member called "error" can't make a success look like a
    // failure.
    if (key != "schemaVersion" && key != "error") doc[key] = value;
  }
  if (!outcome) doc["error"] = {{"message", outcome.error().message()}};
  return util::jsonText(doc, 2) + "\n";
}

util::Status CommandOutput::run(cli::Command& cmd, const std::function<util::Status()>& steps) {
  auto format = parseOutputFormat(flagValue_);
  if (!format) return util::fail(format.error());
  format_ = *format;
  if (format_ == OutputFormat::Text) return steps();

  if (cli::Flag* quiet = cmd.findFlag("quiet"); quiet != nullptr && quiet->boolean != nullptr)
    *quiet->boolean = true;
  util::keepStdoutForDocument(true);
  util::Status outcome = steps();
  util::keepStdoutForDocument(false);
  util::writeDocument(document(outcome));
  return outcome;
}

std::shared_ptr<CommandOutput> addOutputFlag(cli::Command& cmd, const std::string& help) {
  auto output = std::make_shared<CommandOutput>();
  cmd.textFlag("output", &output->flagValue_, help, "text").values = {"text", "json"};
  cli::Command* self = &cmd;
  // The wrapper shares ownership of the output because the flag writes into its flagValue_. The
  // command is held by plain pointer and must stay at the same address.
  cmd.around = [output, self](const std::function<util::Status()>& steps) {
    return output->run(*self, steps);
  };
  return output;
}

}  // namespace orvak::commands
