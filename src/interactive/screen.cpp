/*
 * Builds the escape sequences that repaint a prompt but writes nothing itself, so the caller must
 * output each returned string in order to keep rows_ and cursorRow_ true.
 */
#include "interactive/screen.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace orvak::interactive {

std::string Screen::paint(const Frame& frame) {
  std::string out;
  if (rows_ > 0) {
    // Moves from the cursor's row to the frame's top before erasing downwards. Zero is skipped
    // because terminals take a count of 0 as 1.
    if (cursorRow_ > 0) out += fmt::format("\x1b[{}A", cursorRow_);
    out += "\r\x1b[J";
  }
  if (frame.rows.empty()) {
    rows_ = 1;
    cursorRow_ = 0;
    return out;
  }
  for (size_t i = 0; i < frame.rows.size(); ++i) {
    if (i > 0) out += "\r\n";
    out += frame.rows[i].render(color_);
  }
  rows_ = static_cast<int>(frame.rows.size());
  cursorRow_ = rows_ - 1;
  return out;
}

std::string Screen::draw(const Frame& frame) {
  std::string out = paint(frame);
  int row = std::clamp(frame.cursorRow, 0, rows_ - 1);
  if (cursorRow_ > row) out += fmt::format("\x1b[{}A", cursorRow_ - row);
  out += "\r";
  if (frame.cursorCol > 0) out += fmt::format("\x1b[{}C", frame.cursorCol);
  cursorRow_ = row;
  return out;
}

std::string Screen::close(const Frame& frame) {
  std::string out = paint(frame);
  out += "\r\n";
  rows_ = 0;
  cursorRow_ = 0;
  return out;
}

}  // namespace orvak::interactive
