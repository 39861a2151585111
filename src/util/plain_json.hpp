#pragma once
// A quick reader of small JSON answers in their plain form: objects and arrays, strings of
// printable ASCII with any escape (\u escapes of any code point included), true, false and null.
// It reads straight from the text, without a document, for the answers that come once per file
// (the upload's parameters), where parseJson's lexer and document cost several times the
// exchange's own work.
//
// It accepts only what parseJson accepts and reads it as parseJson does. Whatever else a text
// holds (a number, a byte outside printable ASCII, nesting deeper than kMaxPlainDepth, a text
// longer than kMaxPlainText, a syntax error) makes it give up: the caller then reads the text
// with parseJson, which gives the values or the error, as it would have done alone.

#include <cstddef>
#include <string>
#include <string_view>

namespace orvak::util {

// The longest text and the deepest nesting the reader takes; well inside parseJson's limits, so
// no text it reads could have passed them.
inline constexpr size_t kMaxPlainText = 64 * 1024;
inline constexpr int kMaxPlainDepth = 16;

class PlainJsonReader {
 public:
  explicit PlainJsonReader(std::string_view text)
      : text_(text), ok_(text.size() <= kMaxPlainText) {}

  // The first character of the next value, after white space ('\0' at the end of the text).
  char peek();
  // Reads an object, calling `member(key)` for each member, which must read (or skip) the value
  // and return false to give up. False when the reader gave up.
  template <class Member>
  bool object(Member&& member);
  // Reads a string value.
  bool string(std::string& out);
  // Reads null when it comes next (true), else reads nothing (false).
  bool null();
  // Skips one value of the plain form.
  bool skip();
  // Whether the whole text was read: nothing but white space after the value, and no give-up.
  bool finished();

 private:
  void space();
  bool literal(std::string_view word);
  bool giveUp() { return ok_ = false; }
  // Counts the levels of the object or array being read.
  struct Level {
    explicit Level(PlainJsonReader& r) : reader(r) { ++reader.depth_; }
    ~Level() { --reader.depth_; }
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;
    PlainJsonReader& reader;
  };

  std::string_view text_;
  size_t at_ = 0;
  int depth_ = 0;
  bool ok_;
};

template <class Member>
bool PlainJsonReader::object(Member&& member) {
  if (!ok_ || peek() != '{') return giveUp();
  Level level(*this);
  if (depth_ > kMaxPlainDepth) return giveUp();
  ++at_;
  if (peek() == '}') {
    ++at_;
    return true;
  }
  std::string key;
  while (true) {
    if (peek() != '"' || !string(key)) return giveUp();
    if (peek() != ':') return giveUp();
    ++at_;
    if (!member(std::string_view(key)) || !ok_) return giveUp();
    const char next = peek();
    ++at_;
    if (next == '}') return true;
    if (next != ',') return giveUp();
  }
}

}  // namespace orvak::util
