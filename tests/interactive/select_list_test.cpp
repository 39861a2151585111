#include <gtest/gtest.h>

#include <string>

#include "interactive/select_list.hpp"

namespace orvak::interactive {
namespace {

// Moves: 'u' Up, 'd' Down, 'f' First, 'l' Last.
TEST(SelectList, MovesWrapsAndKeepsTheCursorOnThePage) {
  struct Case {
    const char* name;
    size_t count, initial;
    int page;
    std::string moves;
    size_t cursor, start, end;
  } cases[] = {
      {"starts on the initial option", 3, 1, 7, "", 1, 0, 3},
      {"down wraps to the first", 3, 2, 7, "d", 0, 0, 3},
      {"up wraps to the last", 3, 0, 7, "u", 2, 0, 3},
      {"page scrolls one row down", 10, 0, 3, "ddd", 3, 1, 4},
      {"page scrolls back up", 10, 0, 3, "dddduuuu", 0, 0, 3},
      {"up from the first wraps to the last page", 10, 0, 3, "u", 9, 7, 10},
      {"down from the last wraps to the first page", 10, 9, 3, "d", 0, 0, 3},
      {"initial beyond the first page is shown at the bottom", 10, 8, 3, "", 8, 6, 9},
      {"first and last", 10, 4, 3, "lf", 0, 0, 3},
      {"a page size below one shows one", 4, 0, 0, "d", 1, 1, 2},
      {"initial out of range stays inside", 3, 9, 7, "", 2, 0, 3},
  };
  for (const auto& c : cases) {
    SelectList list(c.count, c.initial, c.page);
    for (char m : c.moves) {
      if (m == 'u') list.up();
      if (m == 'd') list.down();
      if (m == 'f') list.first();
      if (m == 'l') list.last();
    }
    EXPECT_EQ(list.cursor(), c.cursor) << c.name;
    EXPECT_EQ(list.pageStart(), c.start) << c.name;
    EXPECT_EQ(list.pageEnd(), c.end) << c.name;
  }
}

}  // namespace
}  // namespace orvak::interactive
