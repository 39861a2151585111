#pragma once
// The `orvak builds upload` command that repeats an interactive upload without prompts, shown
// to the user before the final confirmation for use in scripts and CI pipelines. Pasted into
// the shell of the platform it was printed on, it runs with exactly the values typed.

#include <string>
#include <string_view>
#include <vector>

#include "builds/build_upload.hpp"

namespace orvak::commands {

// A value for bash and zsh: bare when plain (only ASCII letters, digits and -_./:=@,+; an empty
// value is not plain), else in single quotes, a single quote inside written '\''.
std::string posixShellQuote(std::string_view value);

// A value for PowerShell: bare when plain (only ASCII letters, digits and -_./:), else in single
// quotes, each quote inside (' and the typographic ‘ ’ ‚ ‛ that PowerShell reads as one) doubled.
std::string powerShellQuote(std::string_view value);

// One piece per line: on Windows in PowerShell's form (lines joined by " `" and a line break),
// elsewhere in the POSIX shells' form (" \" and a line break). Every value goes through the
// platform's quoting above. The fields come in the order of the field table, empty optional
// ones left out; each exclude pattern is one --exclude; the text ends with --no-interactive and
// no line break.
std::string generateCLICommand(const builds::BuildUpload& request);

// The same command on one line, with the run's own flags (`runFlags`, such as "--poll") and
// --resume at its end: what continues an unfinished upload.
std::string resumeCommand(const builds::BuildUpload& request,
                          const std::vector<std::string>& runFlags = {});

}  // namespace orvak::commands
