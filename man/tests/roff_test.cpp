/*
 * Pins the exact output of escape and helpToRoff with tables of input and wanted text. Each test
 * walks its table in one loop and goes on after a mismatch, so one run shows all failing rows,
 * each tagged with its input or name.
 */
#include "roff.hpp"

#include <gtest/gtest.h>

namespace orvak::man {
namespace {

TEST(Roff, EscapesWhatRoffWouldTakeAsMarkup) {
  struct Case {
    std::string text, want;
  };
  // Each byte that is not part of valid UTF-8 costs one question mark. ED A0 80 decodes to 0xD800,
  // a surrogate, so it is refused, and its two trailing bytes can't start a character either:
  // three marks in all.
  const Case cases[] = {
      {"plain words", "plain words"},
      {"--game-id", "\\-\\-game\\-id"},
      {"C:\\builds\\game.exe", "C:\\ebuilds\\egame.exe"},
      {".orvak.json starts a line", "\\&.orvak.json starts a line"},
      {"'quoted' first", "\\&'quoted' first"},
      {"not at the start: . and '", "not at the start: . and '"},
      {"• bullet", "\\[u2022] bullet"},
      {"Game ID — the identifier", "Game ID \\[u2014] the identifier"},
      {"a → b", "a \\[u2192] b"},
      {"rocket 🚀", "rocket \\[u1F680]"},
      {"é", "\\[u00E9]"},
      {"bad \xff byte", "bad ? byte"},
      {"cut \xe2\x80", "cut ??"},
      {"overlong \xc0\xaf", "overlong ??"},
      {"surrogate \xed\xa0\x80", "surrogate ???"},
  };
  for (const auto& c : cases) EXPECT_EQ(escape(c.text), c.want) << c.text;
}

TEST(Roff, HelpTextBecomesParagraphsBulletsAndKeptLines) {
  struct Case {
    std::string name, help, want;
  };
  // At 66 bytes this is above the limit of 60, and it has no final colon or double space, so no
  // .br follows it. The second line of its case has 9 bytes and gets one.
  const std::string wrapped = "This first line is long enough to have been wrapped by hand, so it";
  const Case cases[] = {
      {"a short line ends its line", "Display version information",
       ".PP\nDisplay version information\n.br\n"},
      {"wrapped prose flows on", wrapped + "\nflows on.", ".PP\n" + wrapped + "\nflows on.\n.br\n"},
      {"blank lines separate paragraphs", "One.\n\nTwo.", ".PP\nOne.\n.br\n.PP\nTwo.\n.br\n"},
      {"bullets of both kinds", "Use it to:\n- upload\n• list builds",
       ".PP\nUse it to:\n.br\n.PD 0\n.IP \\(bu 2\nupload\n.IP \\(bu 2\nlist builds\n.PD\n"},
      {"indented lines are kept as they are", "Examples:\n  orvak version\n    orvak help",
       ".PP\nExamples:\n.br\n.RS 4\n.nf\norvak version\norvak help\n.fi\n.RE\n"},
      {"prose after bullets starts a paragraph", "- one\nAfter them.",
       ".PP\n.PD 0\n.IP \\(bu 2\none\n.PD\n.PP\nAfter them.\n.br\n"},
      {"a list ends with its paragraph", "- one\n\nNext.",
       ".PP\n.PD 0\n.IP \\(bu 2\none\n.PD\n.PP\nNext.\n.br\n"},
      {"prose after kept lines ends them", "1. NEW\n   Requires: x\nIf not given, new.",
       ".PP\n1. NEW\n.br\n.RS 4\n.nf\nRequires: x\n.fi\n.RE\n.PP\nIf not given, new.\n.br\n"},
      {"a run of spaces ends a long line too",
       "Success (exit 0):  \"ready\", \"success\", \"complete\" and a little more text here",
       ".PP\nSuccess (exit 0):  \"ready\", \"success\", \"complete\" and a little more text "
       "here\n.br\n"},
      {"trailing spaces and blank ends are dropped", "Text.   \n\n\n", ".PP\nText.\n.br\n"},
      {"dots and hyphens are escaped", ".hidden -x", ".PP\n\\&.hidden \\-x\n.br\n"},
  };
  // Comparing the whole output also catches a .PD, .fi or .RE that is missing or written twice.
  for (const auto& c : cases) EXPECT_EQ(helpToRoff(c.help), c.want) << c.name;
}

}  // namespace
}  // namespace orvak::man
