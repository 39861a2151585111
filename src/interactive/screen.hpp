#pragma once
// Redrawing a prompt in place. A prompt describes what it shows as a Frame (rows that each fit
// the window, and where the cursor stands); Screen returns the text that erases the frame it
// drew last and draws the new one, so every key press repaints the prompt without scrolling.

#include <string>
#include <vector>

#include "interactive/styled_text.hpp"

namespace orvak::interactive {

struct Frame {
  std::vector<StyledText> rows;  // each narrower than the window, so no row wraps
  int cursorRow = 0;
  int cursorCol = 0;
};

class Screen {
 public:
  explicit Screen(bool color) : color_(color) {}

  // Replaces the previously drawn frame (if any) with `frame` and puts the cursor at its
  // cursor. The first frame is drawn where the cursor stands, which is expected to be the start
  // of a line.
  std::string draw(const Frame& frame);
  // Replaces the previous frame with `frame` for good and leaves the cursor at the start of the
  // line below it; the next Draw starts a new frame there.
  std::string close(const Frame& frame);

 private:
  std::string paint(const Frame& frame);

  bool color_;
  int rows_ = 0;       // rows of the frame on the screen; 0 when none
  int cursorRow_ = 0;  // the row of that frame the cursor is on
};

}  // namespace orvak::interactive
