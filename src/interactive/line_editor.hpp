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
  bool apply(const Key& key);
  void clear();

  std::string text() const;
  size_t cursor() const { return cursor_; }  // characters before the cursor
  const std::vector<std::string>& chars() const { return chars_; }

 private:
  std::vector<std::string> chars_;
  size_t cursor_ = 0;
};

}  // namespace orvak::interactive
