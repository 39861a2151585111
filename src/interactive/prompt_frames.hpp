#pragma once
// What each prompt shows, as frames for a window `width` columns wide. Every row stays at least
// one column short of the width, so the terminal never wraps a row on its own and a redraw knows
// how many rows to erase. Text longer than that wraps (questions, help, messages) or is cut
// (options); the line being typed scrolls sideways.

#include <optional>
#include <string>
#include <vector>

#include "interactive/line_editor.hpp"
#include "interactive/screen.hpp"
#include "interactive/select_list.hpp"
#include "interactive/styled_text.hpp"

namespace orvak::interactive {

// A one-line question (text input or confirmation) while it is being answered.
struct LineQuestionView {
  std::string message;
  StyledText hint;                   // after the message: "[? for help] (default) ", "(y/N) "
  std::optional<std::string> error;  // the last refused answer's message, shown above
  std::string help;                  // shown above the question when not empty
  const LineEditor* editor = nullptr;
};

// `scroll` is the first character of the line shown in the field; it is kept between frames
// and moved so the cursor stays visible.
Frame lineQuestionFrame(const LineQuestionView& view, size_t& scroll, int width);

// A single-select list while it is open.
struct SelectView {
  std::string message;
  const std::vector<std::string>* options = nullptr;
  const SelectList* list = nullptr;
  std::string help;  // shown above the question when not empty
  bool hasHelp = false;
};

Frame selectFrame(const SelectView& view, int width);

// The tidy line a prompt leaves behind: "? <message> <answer>".
Frame answeredFrame(const std::string& message, const std::string& answer, int width);

}  // namespace orvak::interactive
