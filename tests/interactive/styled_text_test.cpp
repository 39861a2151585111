#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interactive/styled_text.hpp"

namespace orvak::interactive {
namespace {

std::vector<std::string> rows(const std::string& text, int width) {
  std::vector<std::string> out;
  for (const auto& row : StyledText(text).wrap(width)) out.push_back(row.plain());
  return out;
}

TEST(StyledText, MeasuresColumnsNotBytes) {
  struct Case {
    std::string text;
    int width;
  } cases[] = {
      {"abc", 3},
      {"caf\xc3\xa9", 4},                // é is one column
      {"\xe2\x9a\xa0\xef\xb8\x8f!", 2},  // the variation selector takes none
      {"e\xcc\x81", 1},                  // e with a combining accent
      {"\xe6\x97\xa5\xe6\x9c\xac", 4},   // wide CJK characters
      {"\xf0\x9f\x8e\xae", 2},           // an emoji
      {"a\tb", 3},                       // a tab shows as a blank
      {"a\x07z", 2},                     // control characters are dropped
      {"\xff", 1},                       // invalid UTF-8 shows as one replacement character
  };
  for (const auto& c : cases) EXPECT_EQ(StyledText(c.text).width(), c.width) << c.text;
}

TEST(StyledText, WrapsAtBlanksLineBreaksAndInsideLongWords) {
  struct Case {
    std::string text;
    int width;
    std::vector<std::string> want;
  } cases[] = {
      {"", 10, {""}},
      {"short", 10, {"short"}},
      {"one two three", 7, {"one two", "three"}},
      {"one two three", 8, {"one two", "three"}},
      {"aaa bbbb", 3, {"aaa", "bbb", "b"}},
      {"abcdefghij", 4, {"abcd", "efgh", "ij"}},
      {"line one\n\nline three\n", 20, {"line one", "", "line three"}},
      {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", 5, {"\xe6\x97\xa5\xe6\x9c\xac", "\xe8\xaa\x9e"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rows(c.text, c.width), c.want) << c.text << " at " << c.width;
    for (const auto& row : StyledText(c.text).wrap(c.width)) EXPECT_LE(row.width(), c.width);
  }
}

TEST(StyledText, TruncatesWithAnEllipsis) {
  EXPECT_EQ(StyledText("abcdef").truncate(6).plain(), "abcdef");
  EXPECT_EQ(StyledText("abcdefg").truncate(6).plain(), "abcde\xe2\x80\xa6");
  EXPECT_EQ(StyledText("ab\xe6\x97\xa5\xe6\x9c\xac").truncate(5).plain(),
            "ab\xe6\x97\xa5\xe2\x80\xa6");
  EXPECT_EQ(StyledText("two\nlines").truncate(20).plain(), "two\xe2\x80\xa6");
}

TEST(StyledText, RendersColourOnlyWhenAsked) {
  StyledText text("? ", Style::Mark);
  text.append("Name", Style::Bold).append(" ").append("Ann", Style::Answer);
  EXPECT_EQ(text.render(false), "? Name Ann");
  EXPECT_EQ(text.render(true), "\x1b[1;32m? \x1b[0m\x1b[1mName\x1b[0m \x1b[36mAnn\x1b[0m");
}

}  // namespace
}  // namespace orvak::interactive
