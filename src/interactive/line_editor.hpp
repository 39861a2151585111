#pragma once
// The line being typed at a text prompt: characters inserted at the cursor, Backspace and
// Delete, Left/Right, Home/End and Ctrl+U. The cursor counts characters (UTF-8 sequences), never
// bytes, so it never stands inside one.

#include <cstddef>
#include <string>
#include <vector>

#include "interactive/key_decoder.hpp"

namespace orvak::interactive {

class LineEditor {
 public:
  // Applies an editing key; false when the key does not edit a line (Enter, Up, Ctrl+C, ...).
  bool Apply(const Key& key);
  void Clear();

  std::string Text() const;
  size_t Cursor() const { return cursor_; }  // characters before the cursor
  const std::vector<std::string>& Chars() const { return chars_; }

 private:
  std::vector<std::string> chars_;
  size_t cursor_ = 0;
};

}  // namespace orvak::interactive
