#pragma once
// The guided part of an interactive `builds upload` run: asks for the values still missing,
// shows the upload summary and the equivalent non-interactive command, and asks for a final
// confirmation. The run validates and uploads afterwards exactly as without prompts.

#include "builds/build_upload.hpp"
#include "interactive/prompter.hpp"
#include "logger/logger.hpp"
#include "util/error.hpp"

namespace orvak::commands {

// Cancelled: the user declined the upload; the run ends with success and does nothing more.
enum class FlowOutcome { Proceed, Cancelled };

// Asks only for values that are empty in `upload` and writes the answers there (a value given
// by flag or project file is never asked, even when it will fail validation later). A prompt
// failure comes back wrapped with the step's message, e.g. "failed to get game ID: interrupt".
util::Result<FlowOutcome> runInteractiveFlow(builds::BuildUpload& upload,
                                             interactive::Prompter& prompter, logger::Logger& log);

}  // namespace orvak::commands
