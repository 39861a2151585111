/*
 * Holds the typed line as one string per character, so the cursor is an element index and deleting
 * removes a whole UTF-8 sequence. apply() keeps cursor_ between 0 and chars_.size(), which its
 * iterator arithmetic relies on, and clear() resets both together.
 */
#include "interactive/line_editor.hpp"

namespace orvak::interactive {

bool LineEditor::apply(const Key& key) {
  switch (key.kind) {
    case KeyKind::Char:
      chars_.insert(chars_.begin() + static_cast<long>(cursor_), key.text);
      ++cursor_;
      return true;
    case KeyKind::Backspace:
      if (cursor_ > 0) {
        chars_.erase(chars_.begin() + static_cast<long>(cursor_ - 1));
        --cursor_;
      }
      // An editing key counts as applied even when it changes nothing, as at the start of the
      // line.
      return true;
    case KeyKind::Delete:
      if (cursor_ < chars_.size()) chars_.erase(chars_.begin() + static_cast<long>(cursor_));
      return true;
    case KeyKind::Left:
      if (cursor_ > 0) --cursor_;
      return true;
    case KeyKind::Right:
      if (cursor_ < chars_.size()) ++cursor_;
      return true;
    case KeyKind::Home:
      cursor_ = 0;
      return true;
    case KeyKind::End:
      cursor_ = chars_.size();
      return true;
    case KeyKind::KillLine:
      chars_.erase(chars_.begin(), chars_.begin() + static_cast<long>(cursor_));
      // With "abcd" and the cursor at 2, "cd" remains and the cursor stands before it.
      cursor_ = 0;
      return true;
    default:
      return false;
  }
}

void LineEditor::clear() {
  chars_.clear();
  cursor_ = 0;
}

std::string LineEditor::text() const {
  std::string text;
  for (const auto& c : chars_) text += c;
  return text;
}

}  // namespace orvak::interactive
