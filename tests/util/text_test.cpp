/*
 * Checks the helpers that turn values into text for people: quoting, escaping for a terminal,
 * shortening long bodies, writing durations, comparing without ASCII case and joining lists. Each
 * test stands alone and compares whole strings or values. Non-ASCII input is mostly written as hex
 * bytes, so that invalid and invisible sequences can be told apart in the source.
 */
#include <gtest/gtest.h>

#include "util/text.hpp"

namespace orvak::util {
namespace {

using namespace std::chrono_literals;

TEST(Quote, EscapesLikeTheQuotedTextForm) {
  struct Case {
    // Strings rather than char pointers, so that a case can hold a null byte; such cases give
    // their length, as 5 for "nul\0x".
    std::string in, want;
  } cases[] = {
      {"", R"("")"},
      {"abc", R"("abc")"},
      {R"(C:\Builds\Windows)", R"("C:\\Builds\\Windows")"},
      {R"(say "hi")", R"("say \"hi\"")"},
      {"line\nnext\ttab\r", R"("line\nnext\ttab\r")"},
      {std::string("nul\0x", 5), R"("nul\x00x")"},
      {"\x7f", R"("\x7f")"},
      {"caf\xc3\xa9 \xf0\x9f\x8e\xae",
       "\"caf\xc3\xa9 \xf0\x9f\x8e\xae\""},  // printable UTF-8 stays
      {"\xff\xfe", R"("\xff\xfe")"},         // invalid UTF-8
      {"\xc2\xa0", R"("\u00a0")"},           // no-break space
      {"\xe2\x80\xa8", R"("\u2028")"},
  };
  for (const auto& c : cases) EXPECT_EQ(quote(c.in), c.want) << c.in;
}

// Unlike quote, this adds no quotation marks and leaves backslashes and the no-break space alone.
// Some literals are split after a hex escape because the escape takes in every hex digit that
// follows: "\x9b31m" would be read as the one escape 9b31.
TEST(TerminalSafe, EscapesControlCharactersAndInvalidBytesOnly) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", ""},
      {"build-0123456789", "build-0123456789"},
      {R"(C:\Builds "x")", R"(C:\Builds "x")"},                  // no quoting
      {"\x1b]0;owned\a", R"(\x1b]0;owned\x07)"},                 // window title
      {"\x1b[2J\x1b[H", R"(\x1b[2J\x1b[H)"},                     // clear screen
      {"ok\r\xe2\x9c\x85 done\n", "ok\\r\xe2\x9c\x85 done\\n"},  // a faked line
      {std::string("a\0b\tc\x7f", 6), R"(a\x00b\tc\x7f)"},
      {"\xc2\x9b"
       "31m",
       R"(\u009b31m)"},                                                       // C1 CSI
      {"\xc2\x85\xc2\x80\xc2\x9f\xc2\xa0", "\\u0085\\u0080\\u009f\xc2\xa0"},  // C1 only
      {"caf\xc3\xa9 \xf0\x9f\x8e\xae \xe6\x97\xa5", "caf\xc3\xa9 \xf0\x9f\x8e\xae \xe6\x97\xa5"},
      {"x\xff.bin", R"(x\xff.bin)"},
      {"\xe2\x9c", R"(\xe2\x9c)"},  // cut sequence
      {"\xc0\xaf", R"(\xc0\xaf)"},  // overlong
      // Invisible characters that reorder or hide what is read: "exe.txt" shown reversed, a
      // right-to-left isolate, a zero-width space, a byte order mark, a tag letter.
      {"invoice\xe2\x80\xaetxt.exe", R"(invoice\u202etxt.exe)"},
      {"\xe2\x81\xa7"
       "a\xe2\x81\xa9 \xe2\x80\xaa\xe2\x80\xac",
       R"(\u2067a\u2069 \u202a\u202c)"},
      {"a\xe2\x80\x8b"
       "b\xef\xbb\xbf\xe2\x80\x8f",
       R"(a\u200bb\ufeff\u200f)"},
      {"\xf3\xa0\x81\x81", R"(\U000e0041)"},
      // Zero-width joiners stay: emoji sequences and scripts need them.
      {"\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb",
       "\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb"},
  };
  // A failure prints the input through quote, since the raw bytes would act on the terminal that
  // shows the test's output.
  for (const auto& c : cases) EXPECT_EQ(terminalSafe(c.in), c.want) << quote(c.in);
}

TEST(TruncatedText, KeepsTheFirstKibibyteAndTellsTheWholeLength) {
  // Exactly 1024 bytes still fit, so the text comes back without the ellipsis and the length.
  std::string exact(1024, 'a');
  EXPECT_EQ(truncatedText(exact), exact);
  EXPECT_EQ(truncatedText("short body"), "short body");
  EXPECT_EQ(truncatedText(std::string(20'000'000, 'x')),
            std::string(1024, 'x') + "… (20000000 bytes)");
  // A three-byte character across the limit is left out whole, at each position of the cut.
  for (size_t before : {1022u, 1023u}) {
    // After 1022 letters the last byte of the euro sign is over the limit, after 1023 the last two
    // are. The kept part is then shorter than 1024 bytes, while the length told is that of the
    // whole body, 1035 or 1036.
    std::string body = std::string(before, 'a') + "\xe2\x82\xac" + std::string(10, 'b');
    EXPECT_EQ(truncatedText(body),
              std::string(before, 'a') + "… (" + std::to_string(body.size()) + " bytes)");
  }
  // Here 1021 + 3 bytes end exactly at the limit, so the sign stays and just the "b" goes.
  std::string euro = std::string(1021, 'a') + "\xe2\x82\xac" + "b";
  EXPECT_EQ(truncatedText(euro), std::string(1021, 'a') + "\xe2\x82\xac… (1025 bytes)");
}

TEST(Duration, ShortForms) {
  // Units after the largest one are written even when zero, as in "1h0m0s". Below a second the
  // unit shrinks instead, so 1500us is "1.5ms" and not a fraction of a second.
  struct Case {
    std::chrono::nanoseconds in;
    std::string want;
  } cases[] = {
      {0ns, "0s"},       {4s, "4s"},        {45s, "45s"},     {90s, "1m30s"},
      {3600s, "1h0m0s"}, {7205s, "2h0m5s"}, {1500ms, "1.5s"}, {250ms, "250ms"},
      {1500us, "1.5ms"}, {999ns, "999ns"},  {-4s, "-4s"},     {3h + 1ms, "3h0m0.001s"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatDuration(c.in), c.want);
}

TEST(Duration, RoundsHalvesAwayFromZero) {
  EXPECT_EQ(roundToSeconds(89600ms), 90s);
  EXPECT_EQ(roundToSeconds(61500ms), 62s);
  EXPECT_EQ(roundToSeconds(61499ms), 61s);
  // Rounding halves upwards would give -1s here.
  EXPECT_EQ(roundToSeconds(-1500ms), -2s);
  EXPECT_EQ(formatDuration(roundToSeconds(89600ms)), "1m30s");
}

// "[" and "{", and "@" and "`", differ by 0x20 just as upper and lower case letters do, so folding
// by that bit without checking for a letter would call them equal.
TEST(AsciiEqualFold, OnlyASCIILettersFoldAndLengthsMustMatch) {
  struct Case {
    std::string_view a, b;
    bool equal;
  } cases[] = {
      {"Content-Type", "content-type", true},
      {"ETAG", "etag", true},
      {"", "", true},
      {"etag", "etags", false},
      {"[", "{", false},
      {"@", "`", false},
      {"\xc3\x89", "\xc3\xa9", false},  // É and é: not ASCII
  };
  for (const auto& c : cases) {
    EXPECT_EQ(asciiEqualFold(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(asciiEqualFold(c.a, c.b), asciiLower(c.a) == asciiLower(c.b)) << c.a;
  }
}

TEST(BracketList, JoinsWithBlanks) {
  EXPECT_EQ(bracketList({}), "[]");
  EXPECT_EQ(bracketList({"a: x", "b"}), "[a: x b]");
}

}  // namespace
}  // namespace orvak::util
