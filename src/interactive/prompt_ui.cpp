/*
 * Defines two error values for ended prompts and runs an answer through its validators.
 */
#include "interactive/prompt_ui.hpp"

namespace orvak::interactive {

const util::Error ErrInterrupt("interrupt");
const util::Error ErrEOF("EOF");

Validator required() {
  return [](const std::string& answer) -> std::optional<std::string> {
    if (answer.empty()) return "Value is required";
    return std::nullopt;
  };
}

std::optional<std::string> validate(const std::vector<Validator>& validators,
                                    const std::string& answer) {
  for (const auto& validator : validators) {
    // An empty std::function throws std::bad_function_call when called, so it is skipped and
    // counts as accepting.
    if (!validator) continue;
    if (auto message = validator(answer)) return message;
  }
  return std::nullopt;
}

}  // namespace orvak::interactive
