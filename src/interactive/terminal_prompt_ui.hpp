#pragma once
// The prompts drawn on a terminal with plain ANSI sequences. A prompt holds the terminal in
// raw mode only while it is open and restores it on every way out. Colours are left out when
// NO_COLOR is set to a non-empty value.

#include <memory>

#include "interactive/prompt_ui.hpp"
#include "interactive/terminal.hpp"

namespace orvak::interactive {

// Prompts on the process's standard input and output.
std::unique_ptr<PromptUI> terminalPromptUI();
// Prompts on the given terminal.
std::unique_ptr<PromptUI> terminalPromptUI(std::unique_ptr<Terminal> terminal);

}  // namespace orvak::interactive
