/*
 * Feeds raw bytes one at a time to KeyDecoder and compares the keys that come out. The table test
 * runs each string through decode(), which makes a fresh decoder, so no case can disturb the next.
 * The other test keeps one decoder and checks what each feed returns, including the feeds that
 * yield nothing yet.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interactive/key_decoder.hpp"

namespace orvak::interactive {
namespace {

std::vector<Key> decode(const std::string& bytes) {
  KeyDecoder decoder;
  std::vector<Key> keys;
  for (char c : bytes) {
    // An empty result means no key is complete, so there can be fewer keys than bytes: "\x1b[A" is
    // three bytes and one Up. The cast turns a byte such as 0xc3, negative where char is signed,
    // into 195.
    if (auto key = decoder.feed(static_cast<unsigned char>(c))) keys.push_back(*key);
  }
  return keys;
}

Key k(KeyKind kind) {
  return Key{kind, {}};
}
Key ch(std::string text) {
  return Key{KeyKind::Char, std::move(text)};
}

// In "\r\n\r\n\n" each CR takes the LF behind it and the last LF stands alone, hence three Enters.
// "\xc0\x80\x80" gives one Unknown per byte, while the surrogate "\xed\xa0\x80" has the shape of a
// three-byte character and gives a single Unknown.
TEST(KeyDecoder, DecodesWhatTerminalsSend) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<Key> want;
  } cases[] = {
      {"ascii", "aZ?", {ch("a"), ch("Z"), ch("?")}},
      {"utf8 two, three and four bytes", "é€🎮", {ch("é"), ch("€"), ch("🎮")}},
      {"enter as CR, LF, and CR LF once",
       "\r\n\r\n\n",
       {k(KeyKind::Enter), k(KeyKind::Enter), k(KeyKind::Enter)}},
      {"backspace as DEL and Ctrl+H", "\x7f\x08", {k(KeyKind::Backspace), k(KeyKind::Backspace)}},
      {"CSI arrows",
       "\x1b[A\x1b[B\x1b[C\x1b[D",
       {k(KeyKind::Up), k(KeyKind::Down), k(KeyKind::Right), k(KeyKind::Left)}},
      {"SS3 arrows",
       "\x1bOA\x1bOB\x1bOC\x1bOD",
       {k(KeyKind::Up), k(KeyKind::Down), k(KeyKind::Right), k(KeyKind::Left)}},
      {"home and end variants",
       "\x1b[H\x1bOH\x1b[1~\x1b[7~\x01\x1b[F\x1bOF\x1b[4~\x1b[8~\x05",
       {k(KeyKind::Home), k(KeyKind::Home), k(KeyKind::Home), k(KeyKind::Home), k(KeyKind::Home),
        k(KeyKind::End), k(KeyKind::End), k(KeyKind::End), k(KeyKind::End), k(KeyKind::End)}},
      {"delete and arrows with modifiers",
       "\x1b[3~\x1b[1;5C",
       {k(KeyKind::Delete), k(KeyKind::Right)}},
      {"control keys",
       "\x03\x04\x15",
       {k(KeyKind::Interrupt), k(KeyKind::EndOfInput), k(KeyKind::KillLine)}},
      {"unknown sequences are one key",
       "\x1b[15~\x1b[Zx",
       {k(KeyKind::Unknown), k(KeyKind::Unknown), ch("x")}},
      {"lone escape is dropped before a key", "\x1bx", {ch("x")}},
      {"Ctrl+C inside an escape sequence still interrupts", "\x1b[1\x03", {k(KeyKind::Interrupt)}},
      {"Ctrl+C after a lone escape", "\x1b\x03", {k(KeyKind::Interrupt)}},
      {"Ctrl+C inside a UTF-8 sequence", "\xc3\x03", {k(KeyKind::Interrupt)}},
      {"broken UTF-8 is dropped, the next byte kept", "\xe2\x82y", {ch("y")}},
      {"overlong and stray bytes are unknown",
       "\xc0\x80\x80",
       {k(KeyKind::Unknown), k(KeyKind::Unknown), k(KeyKind::Unknown)}},
      {"surrogate encoded in UTF-8 is unknown", "\xed\xa0\x80", {k(KeyKind::Unknown)}},
      {"other control bytes are unknown", "\x07\t", {k(KeyKind::Unknown), k(KeyKind::Unknown)}},
  };
  for (const auto& c : cases) EXPECT_EQ(decode(c.bytes), c.want) << c.name;
}

TEST(KeyDecoder, KeepsStateAcrossFeedsForSplitSequences) {
  KeyDecoder decoder;
  EXPECT_FALSE(decoder.feed(0x1b));
  EXPECT_FALSE(decoder.feed('['));
  EXPECT_EQ(decoder.feed('B'), k(KeyKind::Down));
  // Enter is reported on the CR itself, without waiting to see whether an LF follows.
  EXPECT_EQ(decoder.feed('\r'), k(KeyKind::Enter));
  // The LF of a CR LF that arrives later (the next prompt) is still not a second Enter.
  EXPECT_FALSE(decoder.feed('\n'));
  // Only the one LF right after the CR is swallowed; this second one counts as a key of its own.
  EXPECT_EQ(decoder.feed('\n'), k(KeyKind::Enter));
}

}  // namespace
}  // namespace orvak::interactive
