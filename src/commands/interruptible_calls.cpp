/*
 * Ties a platform client's calls to an interruption watch while the object lives.
 */
#include "commands/interruptible_calls.hpp"

#include <fmt/format.h>

namespace orvak::commands {

InterruptibleCalls::InterruptibleCalls(platform::Client& client)
    : client_(client), watch_(state_, std::chrono::milliseconds(0)) {
  client_.setInterruption(&state_.stopping);
}

InterruptibleCalls::~InterruptibleCalls() {
  // Takes back the pointer to state_ before that member is destroyed.
  client_.setInterruption(nullptr);
}

util::Error InterruptibleCalls::finish(util::Error error, std::string_view what) const {
  const int code = state_.exitCode.load();
  // An exit code of 0 means no interruption was recorded.
  if (code == 0 || !error.is(util::ErrInterrupted)) return error;
  return util::Error::wrap(fmt::format("{} interrupted", what), error,
                           std::make_shared<util::InterruptedExit>(code));
}

}  // namespace orvak::commands
