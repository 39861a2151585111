#include <gtest/gtest.h>

#include "util/text.hpp"

namespace orvak::util {
namespace {

using namespace std::chrono_literals;

TEST(Quote, EscapesLikeTheQuotedTextForm) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", R"("")"},
      {"abc", R"("abc")"},
      {R"(C:\Builds\Windows)", R"("C:\\Builds\\Windows")"},
      {R"(say "hi")", R"("say \"hi\"")"},
      {"line\nnext\ttab\r", R"("line\nnext\ttab\r")"},
      {std::string("nul\0x", 5), R"("nul\x00x")"},
      {"\x7f", R"("\x7f")"},
      {"caf\xc3\xa9 \xf0\x9f\x8e\xae", "\"caf\xc3\xa9 \xf0\x9f\x8e\xae\""},  // printable UTF-8 stays
      {"\xff\xfe", R"("\xff\xfe")"},                                          // invalid UTF-8
      {"\xc2\xa0", R"("\u00a0")"},                                            // no-break space
      {"\xe2\x80\xa8", R"("\u2028")"},
  };
  for (const auto& c : cases) EXPECT_EQ(quote(c.in), c.want) << c.in;
}

TEST(Duration, ShortForms) {
  struct Case {
    std::chrono::nanoseconds in;
    std::string want;
  } cases[] = {
      {0ns, "0s"},       {4s, "4s"},          {45s, "45s"},     {90s, "1m30s"},
      {3600s, "1h0m0s"}, {7205s, "2h0m5s"},   {1500ms, "1.5s"}, {250ms, "250ms"},
      {1500us, "1.5ms"}, {999ns, "999ns"},    {-4s, "-4s"},     {3h + 1ms, "3h0m0.001s"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatDuration(c.in), c.want);
}

TEST(Duration, RoundsHalvesAwayFromZero) {
  EXPECT_EQ(roundToSeconds(89600ms), 90s);
  EXPECT_EQ(roundToSeconds(61500ms), 62s);
  EXPECT_EQ(roundToSeconds(61499ms), 61s);
  EXPECT_EQ(roundToSeconds(-1500ms), -2s);
  EXPECT_EQ(formatDuration(roundToSeconds(89600ms)), "1m30s");
}

TEST(BracketList, JoinsWithBlanks) {
  EXPECT_EQ(bracketList({}), "[]");
  EXPECT_EQ(bracketList({"a: x", "b"}), "[a: x b]");
}

}  // namespace
}  // namespace orvak::util
