#include "util/text.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include <fmt/format.h>

namespace orvak::util {
namespace {

// Decodes one UTF-8 sequence at `i`; returns the code point and its length, or length 0 when
// the bytes there are not valid UTF-8.
std::pair<char32_t, size_t> decodeUtf8(std::string_view s, size_t i) {
  auto b0 = static_cast<unsigned char>(s[i]);
  size_t len = b0 < 0x80           ? 1
               : (b0 >> 5) == 0x6  ? 2
               : (b0 >> 4) == 0xE  ? 3
               : (b0 >> 3) == 0x1E ? 4
                                   : 0;
  if (len == 0 || i + len > s.size()) return {0, 0};
  if (len == 1) return {b0, 1};
  char32_t cp = b0 & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) {
    auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return {0, 0};
    cp = (cp << 6) | (b & 0x3F);
  }
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {0, 0};
  return {cp, len};
}

// Printable in the sense of the quoting rules: letters, marks, numbers, punctuation, symbols and
// the ASCII space. Unusual spaces, format characters, private-use code points and
// non-characters are not printable.
bool isPrintable(char32_t c) {
  if (c < 0x20 || c == 0x7F) return false;
  if (c < 0x7F) return true;
  if (c >= 0x80 && c <= 0xA0) return false;
  if (c == 0xAD || c == 0x1680 || c == 0x180E || c == 0x3000 || c == 0xFEFF) return false;
  if (c >= 0x2000 && c <= 0x200F) return false;
  if (c >= 0x2028 && c <= 0x202F) return false;
  if (c >= 0x205F && c <= 0x206F) return false;
  if (c >= 0xE000 && c <= 0xF8FF) return false;
  if (c >= 0xFFF9 && c <= 0xFFFB) return false;
  if ((c & 0xFFFE) == 0xFFFE) return false;
  if (c >= 0xF0000) return false;
  return true;
}

}  // namespace

std::string quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (size_t i = 0; i < text.size();) {
    auto [cp, len] = decodeUtf8(text, i);
    if (len == 0) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    switch (cp) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\v':
        out += "\\v";
        break;
      default:
        if (isPrintable(cp)) {
          out.append(text.substr(i, len));
        } else if (cp < 0x80) {
          out += fmt::format("\\x{:02x}", static_cast<unsigned>(cp));
        } else if (cp < 0x10000) {
          out += fmt::format("\\u{:04x}", static_cast<unsigned>(cp));
        } else {
          out += fmt::format("\\U{:08x}", static_cast<unsigned>(cp));
        }
    }
    i += len;
  }
  out.push_back('"');
  return out;
}

namespace {

// Characters a terminal shows as nothing that still change what is read: the bidirectional
// embeddings, overrides and isolates (U+202A-U+202E, U+2066-U+2069), the marks and other
// invisible format characters, the line and paragraph separators and the tag characters.
// The zero-width joiners (U+200C, U+200D) stay: emoji sequences and several scripts need them.
bool invisibleFormat(char32_t cp) {
  return cp == 0x00AD || cp == 0x061C || cp == 0x180E || cp == 0x200B || cp == 0x200E ||
         cp == 0x200F || (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x206F) ||
         cp == 0xFEFF || (cp >= 0xFFF9 && cp <= 0xFFFB) || (cp >= 0xE0000 && cp <= 0xE007F);
}

}  // namespace

std::string terminalSafe(std::string_view text) {
  // Printable ASCII is kept as it is: the run of it at the start is copied at once (for most
  // names, the whole name).
  size_t plain = 0;
  while (plain < text.size() && text[plain] >= 0x20 && text[plain] < 0x7F) ++plain;
  std::string out(text.substr(0, plain));
  if (plain == text.size()) return out;
  out.reserve(text.size());
  for (size_t i = plain; i < text.size();) {
    auto [cp, len] = decodeUtf8(text, i);
    if (len == 0) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    switch (cp) {
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (cp < 0x20 || cp == 0x7F) {
          out += fmt::format("\\x{:02x}", static_cast<unsigned>(cp));
        } else if ((cp >= 0x80 && cp <= 0x9F) || invisibleFormat(cp)) {
          out += cp > 0xFFFF ? fmt::format("\\U{:08x}", static_cast<unsigned>(cp))
                             : fmt::format("\\u{:04x}", static_cast<unsigned>(cp));
        } else {
          out.append(text.substr(i, len));
        }
    }
    i += len;
  }
  return out;
}

bool isValidUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    size_t len = decodeUtf8(text, i).second;
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string truncatedText(std::string_view text) {
  if (text.size() <= kTruncatedTextBytes) return std::string(text);
  size_t cut = kTruncatedTextBytes;
  // Back to the first byte of the sequence the cut falls into (continuation bytes are 10xxxxxx).
  for (size_t k = 0; k < 3 && cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80;
       ++k)
    --cut;
  return fmt::format("{}… ({} bytes)", text.substr(0, cut), text.size());
}

std::string formatDuration(std::chrono::nanoseconds d) {
  int64_t ns = d.count();
  if (ns == 0) return "0s";
  bool negative = ns < 0;
  uint64_t u = negative ? static_cast<uint64_t>(-(ns + 1)) + 1 : static_cast<uint64_t>(ns);
  std::string sign = negative ? "-" : "";

  // Fractional part without trailing zeros, as in "1.5s" or "250ms".
  auto fraction = [](uint64_t value, int digits) {
    std::string frac;
    bool print = false;
    for (int k = 0; k < digits; ++k) {
      uint64_t digit = value % 10;
      print = print || digit != 0;
      if (print) frac.insert(frac.begin(), static_cast<char>('0' + digit));
      value /= 10;
    }
    return std::make_pair(print ? "." + frac : std::string(), value);
  };

  if (u < 1'000'000'000ULL) {
    // Below one second: the largest unit of ns, µs, ms that fits.
    if (u < 1'000ULL) return sign + std::to_string(u) + "ns";
    if (u < 1'000'000ULL) {
      auto [frac, whole] = fraction(u, 3);
      return sign + std::to_string(whole) + frac + "µs";
    }
    auto [frac, whole] = fraction(u, 6);
    return sign + std::to_string(whole) + frac + "ms";
  }
  auto [frac, seconds] = fraction(u, 9);
  std::string out = std::to_string(seconds % 60) + frac + "s";
  uint64_t minutes = seconds / 60;
  if (minutes > 0) {
    out = std::to_string(minutes % 60) + "m" + out;
    uint64_t hours = minutes / 60;
    if (hours > 0) out = std::to_string(hours) + "h" + out;
  }
  return sign + out;
}

std::chrono::seconds roundToSeconds(std::chrono::nanoseconds d) {
  int64_t ns = d.count();
  int64_t whole = ns / 1'000'000'000;
  int64_t rest = ns % 1'000'000'000;
  if (rest >= 500'000'000) ++whole;
  if (rest <= -500'000'000) --whole;
  return std::chrono::seconds(whole);
}

std::string bracketList(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ' ';
    out += items[i];
  }
  return out + "]";
}

bool hasControlCharacter(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
  });
}

std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool asciiEqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace orvak::util
