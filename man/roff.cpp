/*
 * Turns plain text into roff in two layers. escape keeps one line from being read as markup,
 * decoding UTF-8 by hand so that a character beyond ASCII becomes a numbered glyph. helpToRoff
 * goes through a help text line by line, sorts each line into prose, bullet or kept text, and
 * writes the requests that open and close these blocks around the escaped line. The current mode
 * and the spacing flag carry over from line to line.
 */
#include "roff.hpp"

#include <cstdint>
#include <vector>

#include <fmt/format.h>

namespace orvak::man {
namespace {

// Lines of a hand-wrapped paragraph are at least this long; a shorter line ends on purpose.
constexpr size_t kWrappedLine = 60;

// The code point starting at text[i] and its length in bytes; length 0 when the bytes there
// are not UTF-8.
struct CodePoint {
  uint32_t value = 0;
  size_t length = 0;
};

CodePoint decode(std::string_view text, size_t i) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = byte(i);
  size_t length = lead >= 0xF0 && lead < 0xF5   ? 4
                  : lead >= 0xE0                ? 3
                  : lead >= 0xC2 && lead < 0xE0 ? 2
                                                : 0;
  if (length == 0 || lead >= 0xF5 || i + length > text.size()) return {};
  // The mask keeps the payload bits of the lead byte, 0x0F for a length of three. A bullet, E2 80
  // A2, starts as 2, becomes 0x80 after the second byte and 0x2022 after the third.
  uint32_t value = lead & (0x7F >> length);
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return {};
    value = (value << 6) | (byte(i + k) & 0x3F);
  }
  // Indexed by length: a smaller value was spelled with more bytes than it needs. Surrogates are
  // refused too, since valid UTF-8 doesn't hold them.
  static constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kSmallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
    return {};
  return {value, length};
}

std::string_view trimRight(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

std::string_view trimLeft(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    out.push_back(trimRight(text.substr(start, end - start)));
    start = end + 1;
  }
  return out;
}

bool isBullet(std::string_view line) {
  return line.starts_with("• ") || line.starts_with("- ");
}
bool isIndented(std::string_view line) {
  return line.starts_with(' ') || line.starts_with('\t');
}

// Whether a prose line ends its line rather than flowing into the next.
bool endsItsLine(std::string_view line) {
  return line.ends_with(':') || trimLeft(line).find("  ") != std::string_view::npos ||
         line.size() < kWrappedLine;
}

}  // namespace

std::string escape(std::string_view text) {
  std::string out;
  // Guards the start of the whole text only, so callers pass one line at a time.
  if (text.starts_with('.') || text.starts_with('\'')) out += "\\&";
  for (size_t i = 0; i < text.size();) {
    char c = text[i];
    if (static_cast<unsigned char>(c) < 0x80) {
      if (c == '\\') {
        out += "\\e";
      } else if (c == '-') {
        out += "\\-";
      } else {
        out += c;
      }
      ++i;
      continue;
    }
    CodePoint cp = decode(text, i);
    if (cp.length == 0) {
      // Moving on by one byte lets a valid character right after a broken one still be read.
      out += '?';
      ++i;
      continue;
    }
    out += fmt::format("\\[u{:04X}]", cp.value);
    i += cp.length;
  }
  return out;
}

std::string helpToRoff(std::string_view help) {
  enum class Mode { Prose, Bullet, Literal };
  std::string out;
  bool inParagraph = false;
  bool compact = false;  // bullets follow each other without a blank line between them
  Mode mode = Mode::Prose;
  // Leaves mode as it was: the caller sets the new one, and the .PP test for prose still needs the
  // old.
  auto closeLiteral = [&] {
    if (mode == Mode::Literal) out += ".fi\n.RE\n";
  };
  auto closeList = [&] {
    if (compact) out += ".PD\n";
    compact = false;
  };
  for (std::string_view line : lines(help)) {
    if (line.empty()) {
      closeLiteral();
      closeList();
      inParagraph = false;
      mode = Mode::Prose;
      continue;
    }
    if (!inParagraph) {
      out += ".PP\n";
      inParagraph = true;
    }
    if (isBullet(line)) {
      closeLiteral();
      if (!compact) out += ".PD 0\n";
      compact = true;
      out += ".IP \\(bu 2\n" + escape(trimLeft(line.substr(line.find(' ') + 1))) + "\n";
      mode = Mode::Bullet;
    } else if (isIndented(line)) {
      if (mode != Mode::Literal) out += ".RS 4\n.nf\n";
      out += escape(trimLeft(line)) + "\n";
      mode = Mode::Literal;
    } else {
      closeLiteral();
      closeList();
      // Without a new paragraph, prose after a bullet would go on inside the bullet's indented
      // text.
      if (mode != Mode::Prose) out += ".PP\n";
      out += escape(line) + "\n";
      if (endsItsLine(line)) out += ".br\n";
      mode = Mode::Prose;
    }
  }
  // A text that ends inside a list or kept lines may have no blank line to close them.
  closeLiteral();
  closeList();
  return out;
}

}  // namespace orvak::man
