/*
 * Lays out prompts as frames: styled rows plus the position of the cursor. Messages and help wrap
 * over several rows, while the typed line scrolls sideways within one row and each option is cut
 * to one. The functions return a frame without drawing it. lineQuestionFrame() also updates the
 * caller's scroll offset, which has to be passed back in on the next call for the view to stay
 * steady.
 */
#include "interactive/prompt_frames.hpp"

#include <algorithm>

namespace orvak::interactive {
namespace {

constexpr int kMinField = 10;  // a shorter field goes onto a row of its own

// Rows leave one column free: at width 80 they fill 79, and the cursor can still stand after a
// full field, in column 79 counted from 0.
int usableWidth(int width) {
  return std::max(width - 1, 1);
}

void addRows(Frame& frame, const StyledText& text, int width) {
  for (auto& row : text.wrap(width)) frame.rows.push_back(std::move(row));
}

void addHelp(Frame& frame, const std::string& help, int width) {
  if (!help.empty()) addRows(frame, StyledText("ⓘ ", Style::Help).append(help, Style::Help), width);
}

StyledText question(const std::string& message) {
  StyledText text("? ", Style::Mark);
  text.append(message, Style::Bold);
  text.append(" ");
  return text;
}

}  // namespace

Frame lineQuestionFrame(const LineQuestionView& view, size_t& scroll, int width) {
  const int w = usableWidth(width);
  Frame frame;
  if (view.error) {
    addRows(frame, StyledText("✘ ", Style::Error).append(*view.error, Style::Error), w);
  }
  addHelp(frame, view.help, w);
  std::vector<StyledText> header = question(view.message).append(view.hint).wrap(w);
  int used = header.back().width();
  int field = w - used;
  // With w = 79 and 72 columns used, 7 remain, fewer than 10, so the field moves to an empty row
  // and gets all 79.
  if (field < std::min(kMinField, w)) {
    header.emplace_back();
    used = 0;
    field = w;
  }

  // The typed characters as cells, and the window onto them that holds the cursor.
  StyledText typed;
  for (const auto& c : view.editor->chars()) typed.append(c);
  const auto& cells = typed.cells();
  // The editor counts characters, but this indexes cells; the bound keeps it valid should there be
  // fewer cells.
  size_t cursor = std::min(view.editor->cursor(), cells.size());
  auto widthOf = [&cells](size_t from, size_t to) {
    int sum = 0;
    for (size_t i = from; i < to; ++i) sum += cells[i].width;
    return sum;
  };
  // A cursor left of the view pulls it back, one past its right edge pushes it on: with field 10,
  // scroll 0 and the cursor after 15 single-width cells, scroll becomes 5.
  scroll = std::min(scroll, cursor);
  while (scroll < cursor && widthOf(scroll, cursor) > field) ++scroll;
  size_t end = scroll;
  // Adds up widths instead of counting cells, so a wide character that would cross the field's
  // edge is left out whole.
  for (int shown = 0; end < cells.size() && shown + cells[end].width <= field; ++end) {
    shown += cells[end].width;
  }

  header.back().append(typed.slice(scroll, end));
  for (auto& row : header) frame.rows.push_back(std::move(row));
  frame.cursorRow = static_cast<int>(frame.rows.size()) - 1;
  frame.cursorCol = used + widthOf(scroll, cursor);
  return frame;
}

Frame selectFrame(const SelectView& view, int width) {
  const int w = usableWidth(width);
  Frame frame;
  addHelp(frame, view.help, w);
  StyledText header = question(view.message);
  header.append(view.hasHelp && view.help.empty()
                    ? "[Use arrows to move, enter to select, ? for help]"
                    : "[Use arrows to move, enter to select]",
                Style::Help);
  addRows(frame, header, w);
  // Taken before the options are added, so the cursor rests at the end of the question, not below
  // the list.
  frame.cursorRow = static_cast<int>(frame.rows.size()) - 1;
  frame.cursorCol = frame.rows.back().width();

  // The page bounds index view.options directly, so the list and the options must describe the
  // same entries.
  for (size_t i = view.list->pageStart(); i < view.list->pageEnd(); ++i) {
    std::string option = (*view.options)[i];
    // A line break inside an option would upset the rule of one row per option.
    std::replace(option.begin(), option.end(), '\n', ' ');
    bool current = i == view.list->cursor();
    StyledText row(current ? "> " : "  ", current ? Style::Answer : Style::Plain);
    row.append(option, current ? Style::Answer : Style::Plain);
    frame.rows.push_back(row.truncate(w));
  }
  return frame;
}

Frame answeredFrame(const std::string& message, const std::string& answer, int width) {
  Frame frame;
  addRows(frame, question(message).append(answer, Style::Answer), usableWidth(width));
  frame.cursorRow = static_cast<int>(frame.rows.size()) - 1;
  frame.cursorCol = frame.rows.back().width();
  return frame;
}

}  // namespace orvak::interactive
