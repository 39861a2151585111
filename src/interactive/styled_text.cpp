/*
 * Turns UTF-8 into cells and lays those cells out for the terminal. Text enters through append,
 * which decodes it, settles each character's width and drops control characters, so the other
 * methods count cells and columns without looking at bytes again. Wrapping, slicing and cutting
 * return new texts and leave the source as it was. Escape sequences appear only in render, so they
 * never count towards a width.
 */
#include "interactive/styled_text.hpp"

#include <algorithm>
#include <utility>

namespace orvak::interactive {
namespace {

constexpr std::string_view kReplacement = "\xef\xbf\xbd";

bool inRanges(char32_t cp, std::initializer_list<std::pair<char32_t, char32_t>> ranges) {
  return std::any_of(ranges.begin(), ranges.end(),
                     [cp](const auto& r) { return cp >= r.first && cp <= r.second; });
}

// The next code point of `text` at `pos` (advancing it), or -1 for an invalid byte.
long nextCodePoint(std::string_view text, size_t& pos) {
  auto b0 = static_cast<unsigned char>(text[pos]);
  // The leading bits of the first byte give the sequence length; 0 marks a byte that can't start
  // one. Each refusal below advances by one byte only, so decoding resumes at the very next byte.
  size_t len = b0 < 0x80           ? 1
               : (b0 >> 5) == 0x6  ? 2
               : (b0 >> 4) == 0xe  ? 3
               : (b0 >> 3) == 0x1e ? 4
                                   : 0;
  if (len == 0 || pos + len > text.size()) {
    ++pos;
    return -1;
  }
  // Keeps the payload bits of the first byte; each later byte adds six. For c3 a9 this is 3, then
  // 3 * 64 + 0x29 = 0xe9.
  long cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1f) : len == 3 ? (b0 & 0x0f) : (b0 & 0x07);
  for (size_t i = 1; i < len; ++i) {
    auto b = static_cast<unsigned char>(text[pos + i]);
    if ((b & 0xc0) != 0x80) {
      ++pos;
      return -1;
    }
    cp = (cp << 6) | (b & 0x3f);
  }
  // Smallest code point allowed for each length, indexed by len. It refuses overlong forms such as
  // c0 80, which decodes to 0 in two bytes; surrogates are refused as well.
  static constexpr long kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[len] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) {
    ++pos;
    return -1;
  }
  pos += len;
  return cp;
}

std::string_view sgr(Style style) {
  switch (style) {
    case Style::Plain:
      return "";
    case Style::Bold:
      return "\x1b[1m";
    case Style::Mark:
      return "\x1b[1;32m";
    case Style::Answer:
      return "\x1b[36m";
    case Style::Help:
      return "\x1b[36m";
    case Style::Error:
      return "\x1b[31m";
  }
  return "";
}

}  // namespace

int codePointWidth(char32_t cp) {
  if (cp == 0) return 0;
  if (cp < 0x20 || (cp >= 0x7f && cp < 0xa0)) return 0;
  if (inRanges(cp, {{0x0300, 0x036f},
                    {0x0483, 0x0489},
                    {0x0591, 0x05bd},
                    {0x0610, 0x061a},
                    {0x064b, 0x065f},
                    {0x1ab0, 0x1aff},
                    {0x1dc0, 0x1dff},
                    {0x200b, 0x200f},
                    {0x20d0, 0x20ff},
                    {0xfe00, 0xfe0f},
                    {0xfe20, 0xfe2f},
                    {0xe0100, 0xe01ef}})) {
    return 0;
  }
  if (inRanges(cp, {{0x1100, 0x115f},
                    {0x231a, 0x231b},
                    {0x2e80, 0x303e},
                    {0x3041, 0x33ff},
                    {0x3400, 0x4dbf},
                    {0x4e00, 0x9fff},
                    {0xa000, 0xa4cf},
                    {0xac00, 0xd7a3},
                    {0xf900, 0xfaff},
                    {0xfe30, 0xfe4f},
                    {0xff00, 0xff60},
                    {0xffe0, 0xffe6},
                    {0x1f300, 0x1f64f},
                    {0x1f680, 0x1f6ff},
                    {0x1f900, 0x1f9ff},
                    {0x20000, 0x3fffd}})) {
    return 2;
  }
  return 1;
}

StyledText& StyledText::append(std::string_view utf8, Style style) {
  size_t pos = 0;
  while (pos < utf8.size()) {
    size_t start = pos;
    long cp = nextCodePoint(utf8, pos);
    // Must come before the width test, which would drop a line break as a control character.
    if (cp == '\n') {
      cells_.push_back(Cell{"\n", style, 0});
      continue;
    }
    if (cp == '\t') cp = ' ';
    std::string glyph = cp < 0      ? std::string(kReplacement)
                        : cp == ' ' ? std::string(" ")
                                    : std::string(utf8.substr(start, pos - start));
    int width = cp < 0 ? 1 : codePointWidth(static_cast<char32_t>(cp));
    if (width == 0) {
      if (cp < 0x20 || (cp >= 0x7f && cp < 0xa0)) continue;  // control characters
      // A mark that belongs to the character before it.
      if (!cells_.empty() && cells_.back().glyph != "\n") cells_.back().glyph += glyph;
      continue;
    }
    cells_.push_back(Cell{std::move(glyph), style, width});
  }
  return *this;
}

StyledText& StyledText::append(const StyledText& other) {
  cells_.insert(cells_.end(), other.cells_.begin(), other.cells_.end());
  return *this;
}

int StyledText::width() const {
  int width = 0;
  for (const auto& c : cells_) width += c.width;
  return width;
}

std::string StyledText::plain() const {
  std::string out;
  for (const auto& c : cells_) out += c.glyph;
  return out;
}

StyledText StyledText::slice(size_t from, size_t to) const {
  StyledText out;
  to = std::min(to, cells_.size());
  if (from < to)
    out.cells_.assign(cells_.begin() + static_cast<long>(from),
                      cells_.begin() + static_cast<long>(to));
  return out;
}

std::vector<StyledText> StyledText::wrap(int width) const {
  width = std::max(width, 1);
  std::vector<StyledText> rows;
  size_t start = 0;
  // At width 6, "one two three" overflows inside "two" and is cut at the blank before it, giving
  // "one", "two", "three"; at width 7 the overflow falls on a blank, giving "one two", "three".
  // The <= lets an empty text through once, so it yields one empty row.
  while (start <= cells_.size()) {
    int used = 0;
    size_t i = start;
    size_t lastBlank = std::string::npos;
    bool forced = false;
    for (; i < cells_.size(); ++i) {
      const Cell& c = cells_[i];
      if (c.glyph == "\n") {
        forced = true;
        break;
      }
      if (used + c.width > width) break;
      if (c.glyph == " ") lastBlank = i;
      used += c.width;
    }
    if (forced) {
      rows.push_back(slice(start, i));
      start = i + 1;
      if (start == cells_.size()) break;  // a final line break adds no empty row
      continue;
    }
    if (i >= cells_.size()) {
      if (start < cells_.size() || rows.empty()) rows.push_back(slice(start, i));
      break;
    }
    if (cells_[i].glyph == " ") {
      rows.push_back(slice(start, i));
      // Skips the blank the row was broken at, so the next row doesn't start with it.
      start = i + 1;
    } else if (lastBlank != std::string::npos && lastBlank > start) {
      rows.push_back(slice(start, lastBlank));
      start = lastBlank + 1;
    } else {
      // A character wider than the whole row still takes a row of its own.
      size_t end = i == start ? i + 1 : i;
      rows.push_back(slice(start, end));
      start = end;
    }
  }
  return rows;
}

StyledText StyledText::truncate(int maxWidth) const {
  bool multiline =
      std::any_of(cells_.begin(), cells_.end(), [](const Cell& c) { return c.glyph == "\n"; });
  if (!multiline && width() <= maxWidth) return *this;
  StyledText out;
  if (maxWidth <= 0) return out;
  int used = 0;
  for (const auto& c : cells_) {
    // One column is held back for the "…": "abcdef" cut to 5 gives "abcd…". A text with a line
    // break ends here too, even when its first line fits.
    if (c.glyph == "\n" || used + c.width > maxWidth - 1) break;
    out.cells_.push_back(c);
    used += c.width;
  }
  Style last = out.cells_.empty() ? Style::Plain : out.cells_.back().style;
  out.cells_.push_back(Cell{"\xe2\x80\xa6", last, 1});
  return out;
}

std::string StyledText::render(bool color) const {
  std::string out;
  Style current = Style::Plain;
  for (const auto& c : cells_) {
    if (color && c.style != current) {
      // Resets before each new style because SGR attributes add up: without it, the bold of Mark
      // would carry over into Answer.
      if (current != Style::Plain) out += "\x1b[0m";
      out += sgr(c.style);
      current = c.style;
    }
    out += c.glyph;
  }
  // Closes the last style so that it doesn't colour whatever is written next.
  if (color && current != Style::Plain) out += "\x1b[0m";
  return out;
}

}  // namespace orvak::interactive
