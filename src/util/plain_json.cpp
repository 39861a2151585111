/*
 * Walks the text with one cursor, at_, and a flag, ok_, that stays false once giveUp has cleared
 * it. The value readers skip white space through peek, judge the value by its first character and
 * on success leave the cursor just behind it. Nested values share the cursor and the depth count,
 * with skip calling itself for array items and, through object, for members. After a failure the
 * cursor and any output may be left halfway, so results count only once finished returns true.
 */
#include "util/plain_json.hpp"

#include <cstdint>

namespace orvak::util {
namespace {

int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Writes the code point as UTF-8, six bits to each continuation byte: U+00E9 becomes C3 A9.
// Surrogates must not get here; string joins or refuses them first.
void appendCodePoint(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

void PlainJsonReader::space() {
  while (at_ < text_.size()) {
    const char c = text_[at_];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
    ++at_;
  }
}

char PlainJsonReader::peek() {
  space();
  return at_ < text_.size() ? text_[at_] : '\0';
}

bool PlainJsonReader::literal(std::string_view word) {
  // Near the end substr returns fewer characters, so "nul" simply differs. What follows the word
  // is left to the next read: the "x" of "nullx" fails there.
  if (text_.substr(at_, word.size()) != word) return giveUp();
  at_ += word.size();
  return true;
}

bool PlainJsonReader::string(std::string& out) {
  if (!ok_ || peek() != '"') return giveUp();
  out.clear();
  ++at_;
  // The four hex digits of a \u escape at `at`, or -1.
  auto escaped = [this](size_t at) -> int32_t {
    if (at + 4 > text_.size()) return -1;
    int32_t value = 0;
    for (size_t i = at; i < at + 4; ++i) {
      const int digit = hexDigitValue(text_[i]);
      if (digit < 0) return -1;
      value = value * 16 + digit;
    }
    return value;
  };
  while (at_ < text_.size()) {
    // The plain run up to the next quote, backslash or byte that is not printable ASCII.
    size_t end = at_;
    while (end < text_.size()) {
      // Unsigned, so that bytes from 0x80 on compare above 0x7E and end the run even where char is
      // signed.
      const auto c = static_cast<unsigned char>(text_[end]);
      if (c < 0x20 || c > 0x7E || c == '"' || c == '\\') break;
      ++end;
    }
    out.append(text_.data() + at_, end - at_);
    at_ = end;
    if (at_ >= text_.size()) break;
    const char c = text_[at_];
    if (c == '"') {
      ++at_;
      return true;
    }
    if (c != '\\' || at_ + 1 >= text_.size()) return giveUp();  // a control or non-ASCII byte
    const char e = text_[at_ + 1];
    at_ += 2;
    switch (e) {
      case '"':
      case '\\':
      case '/':
        out += e;
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        int32_t cp = escaped(at_);
        // Covers bad or missing digits (-1) and a low surrogate without a high one before it.
        if (cp < 0 || (cp >= 0xDC00 && cp <= 0xDFFF)) return giveUp();
        at_ += 4;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          // A high surrogate is one half of a pair: the low half must follow.
          if (text_.substr(at_, 2) != "\\u") return giveUp();
          const int32_t low = escaped(at_ + 2);
          // The -1 for bad digits is below 0xDC00 and so fails here too.
          if (low < 0xDC00 || low > 0xDFFF) return giveUp();
          at_ += 6;
          // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        appendCodePoint(out, static_cast<uint32_t>(cp));
        break;
      }
      default:
        return giveUp();
    }
  }
  return giveUp();  // no closing quote
}

bool PlainJsonReader::null() {
  // Another kind of value is no failure here, so the caller can go on to read it as something
  // else.
  if (!ok_ || peek() != 'n') return false;
  return literal("null");
}

bool PlainJsonReader::skip() {
  if (!ok_) return false;
  // A skipped string is still decoded in full, so a bad escape in it is noticed.
  std::string ignored;
  switch (peek()) {
    case '"':
      return string(ignored);
    case 't':
      return literal("true");
    case 'f':
      return literal("false");
    case 'n':
      return literal("null");
    case '{':
      return object([this](std::string_view) { return skip(); });
    case '[': {
      // Counted before the check, so 16 levels pass and the 17th gives up; the destructor lowers
      // the count on every return.
      Level level(*this);
      if (depth_ > kMaxPlainDepth) return giveUp();
      ++at_;
      if (peek() == ']') {
        ++at_;
        return true;
      }
      while (true) {
        // A value must follow each comma: in "[true,]" this call meets "]" and gives up.
        if (!skip()) return giveUp();
        const char next = peek();
        ++at_;
        if (next == ']') return true;
        if (next != ',') return giveUp();
      }
    }
    default:
      return giveUp();  // a number, or no value at all
  }
}

bool PlainJsonReader::finished() {
  // peek must run first, as it moves the cursor over trailing white space. It also returns '\0'
  // for a zero byte in the text, which the position check tells from the real end.
  return ok_ && peek() == '\0' && at_ == text_.size();
}

}  // namespace orvak::util
