#pragma once
// The questions the interactive upload flow asks: a line of text, one choice out of a list, and
// a yes/no confirmation. PromptUI is the edge the flow talks to; the terminal implementation is
// in terminal_prompt_ui.hpp, and tests of the flow put a scripted one in its place.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "util/error.hpp"

namespace orvak::interactive {

// Returns std::nullopt when the answer is acceptable, else the message to show.
using Validator = std::function<std::optional<std::string>(const std::string& answer)>;

// Refuses an empty answer with "Value is required".
Validator required();

// Runs the validators in order on an answer; the message of the first that refuses it, or
// std::nullopt when all accept it.
std::optional<std::string> validate(const std::vector<Validator>& validators,
                                    const std::string& answer);

struct InputPrompt {
  std::string message;
  std::string defaultValue;  // taken on Enter at an empty line; none when empty
  std::string help;          // shown on "?"; may span several lines
  std::vector<Validator> validators;
};

struct SelectPrompt {
  std::string message;
  std::vector<std::string> options;
  std::optional<std::string> defaultOption;  // highlighted at the start; else the first option
  std::string help;
  int pageSize = 7;  // options shown at once; the list scrolls past that
};

struct ConfirmPrompt {
  std::string message;
  bool defaultValue = false;
  std::string help;
};

class PromptUI {
 public:
  virtual ~PromptUI() = default;
  virtual util::Result<std::string> input(const InputPrompt& p) = 0;
  virtual util::Result<std::string> select(const SelectPrompt& p) = 0;  // the chosen option's text
  virtual util::Result<bool> confirm(const ConfirmPrompt& p) = 0;
};

// The user pressed Ctrl+C at a prompt; message "interrupt". Test with err.is(ErrInterrupt).
extern const util::Error ErrInterrupt;
// The input ended (Ctrl+D, or the terminal closed) at a prompt; message "EOF".
extern const util::Error ErrEOF;

}  // namespace orvak::interactive
