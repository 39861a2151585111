#pragma once
// Text as the terminal shows it: a row of cells, each one character (with any zero-width marks
// that follow it) in a style, with the number of columns it takes. Prompts compose their lines
// from it, wrap or cut them to the window's width, and render them with or without colour.

#include <string>
#include <string_view>
#include <vector>

namespace orvak::interactive {

enum class Style {
  Plain,
  Bold,    // the question
  Mark,    // the "?" before a question
  Answer,  // the answer once given, the cursor line of a list
  Help,    // help text and hints
  Error,   // validation messages
};

// Columns a code point takes on a terminal: 0 for combining marks and variation selectors,
// 2 for wide (East Asian, most emoji) characters, else 1.
int codePointWidth(char32_t cp);

class StyledText {
 public:
  struct Cell {
    std::string glyph;  // UTF-8; "\n" for a line break
    Style style = Style::Plain;
    int width = 0;
  };

  StyledText() = default;
  StyledText(std::string_view utf8, Style style = Style::Plain) { append(utf8, style); }

  // Appends text; invalid UTF-8 shows as U+FFFD, tabs as a blank, other control characters
  // are dropped, and "\n" is kept as a line break for Wrap.
  StyledText& append(std::string_view utf8, Style style = Style::Plain);
  StyledText& append(const StyledText& other);

  const std::vector<Cell>& cells() const { return cells_; }
  bool empty() const { return cells_.empty(); }
  int width() const;
  std::string plain() const;
  StyledText slice(size_t from, size_t to) const;

  // Rows of at most `width` columns: broken at line breaks, else after the last blank that fits
  // (the blank is dropped), else inside a word longer than a row.
  std::vector<StyledText> wrap(int width) const;
  // At most `width` columns; text that had to be cut ends with "…".
  StyledText truncate(int maxWidth) const;
  // The text with SGR colour sequences when `color`, else the bare characters.
  std::string render(bool color) const;

 private:
  std::vector<Cell> cells_;
};

}  // namespace orvak::interactive
