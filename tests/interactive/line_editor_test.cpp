#include <gtest/gtest.h>

#include <string>

#include "interactive/key_decoder.hpp"
#include "interactive/line_editor.hpp"

namespace orvak::interactive {
namespace {

TEST(LineEditor, EditsAtTheCursor) {
  struct Case {
    const char* name;
    std::string bytes;  // as typed, decoded by KeyDecoder
    std::string text;
    size_t cursor;
  } cases[] = {
      {"typing", "abc", "abc", 3},
      {"insert in the middle", "ac\x1b[Db", "abc", 2},
      {"home and end", "bc\x1b[Ha\x1b[Fd", "abcd", 4},
      {"backspace at the cursor", "abc\x1b[D\x7f", "ac", 1},
      {"backspace at the start does nothing", "ab\x01\x7f", "ab", 0},
      {"delete under the cursor", "abc\x01\x1b[3~", "bc", 0},
      {"delete at the end does nothing", "ab\x1b[3~", "ab", 2},
      {"right stops at the end", "ab\x1b[C\x1b[Cc", "abc", 3},
      {"left stops at the start", "b\x1b[D\x1b[Da", "ab", 1},
      {"Ctrl+U erases before the cursor only", "abcd\x1b[D\x1b[D\x15", "cd", 0},
      {"UTF-8 characters move and erase whole", "h\xc3\xa9\xe2\x82\xac\x1b[D\x7fx",
       "hx\xe2\x82\xac", 2},
      {"keys that do not edit are ignored", "a\x1b[A\x1b[B", "a", 1},
  };
  for (const auto& c : cases) {
    KeyDecoder decoder;
    LineEditor editor;
    for (char b : c.bytes) {
      if (auto key = decoder.feed(static_cast<unsigned char>(b))) editor.apply(*key);
    }
    EXPECT_EQ(editor.text(), c.text) << c.name;
    EXPECT_EQ(editor.cursor(), c.cursor) << c.name;
  }
}

}  // namespace
}  // namespace orvak::interactive
