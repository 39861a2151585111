#pragma once
// Ctrl+C, SIGTERM or SIGHUP during a command that asks the platform (builds list, get, status,
// assign): the call in flight is cut at once, also in a wait between its tries, and the command
// ends with the interruption's exit code (130, 143, 129) instead of waiting for the answer.

#include <atomic>
#include <string_view>

#include "platform/client.hpp"
#include "util/error.hpp"
#include "util/interruption.hpp"

namespace orvak::commands {

class InterruptibleCalls {
 public:
  // While it lives, an interruption ends the client's calls.
  explicit InterruptibleCalls(platform::Client& client);
  ~InterruptibleCalls();
  InterruptibleCalls(const InterruptibleCalls&) = delete;
  InterruptibleCalls& operator=(const InterruptibleCalls&) = delete;

  bool interrupted() const { return state_.stopping.load(); }
  const std::atomic<bool>& stopping() const { return state_.stopping; }

  // The error of a command whose call was cut by the interruption, as the run's interrupted
  // exit ("<what> interrupted"); any other error as it is.
  util::Error finish(util::Error error, std::string_view what) const;

 private:
  platform::Client& client_;
  util::Interruption state_;
  util::InterruptionWatch watch_;
};

}  // namespace orvak::commands
