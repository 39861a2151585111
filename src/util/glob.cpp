/*
 * Turns the text of a pattern into a list of elements, each a "**" or a run of tokens, and matches
 * paths against that list one element at a time. Glob::parse settles separators, anchoring and a
 * trailing "/" by adding "**" elements, so the matcher needs no special cases for them. Matching
 * has two levels: ElementMatcher pairs pattern elements with path elements, and matchesElement
 * compares the characters within one pair. Pattern and path are decoded by the same charAt, which
 * is what makes their characters comparable. GlobSet tries its patterns in order and reports the
 * first that fits.
 */
#include "util/glob.hpp"

#include "util/text.hpp"

namespace orvak::util {
namespace {

// A character outside Unicode stands for a byte that is not part of valid UTF-8, so such a byte
// matches only itself (and "?", "*", a negated set).
constexpr char32_t kInvalidByteBase = 0x110000;

// The character at `i` and the number of bytes it takes.
std::pair<char32_t, size_t> charAt(std::string_view text, size_t i) {
  // Needs `i` below the text's size. At least one byte is always consumed, so callers that step by
  // the count come to an end.
  auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = byte(i);
  // 0x80 to 0xc1 and 0xf5 upward can't begin a UTF-8 sequence and get length 0. Such a byte, or a
  // sequence cut short, becomes a character of its own: 0xff turns into 0x1100ff.
  size_t length = lead < 0x80                      ? 1
                  : (lead >= 0xc2 && lead <= 0xdf) ? 2
                  : (lead >= 0xe0 && lead <= 0xef) ? 3
                  : (lead >= 0xf0 && lead <= 0xf4) ? 4
                                                   : 0;
  if (length == 1) return {lead, 1};
  if (length == 0 || i + length > text.size()) return {kInvalidByteBase + lead, 1};
  // The shift leaves the lead byte's payload bits. For 0xc3 0xa9 the length is 2 and the mask
  // 0x1f, which gives 3; the loop then makes (3 << 6) | 0x29 = 0xe9.
  char32_t c = lead & (0x7f >> length);
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xc0) != 0x80) return {kInvalidByteBase + lead, 1};
    c = (c << 6) | (byte(i + k) & 0x3f);
  }
  return {c, length};
}

std::vector<char32_t> charsOf(std::string_view text) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < text.size();) {
    auto [c, n] = charAt(text, i);
    out.push_back(c);
    i += n;
  }
  return out;
}

std::vector<std::string_view> pathElements(std::string_view path) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    // Empty elements are dropped, so "a//b/" gives a and b, and an empty path gives none. The
    // views point into `path`, which must outlive them.
    if (end > start) out.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// The set that starts at the "[" at `i`; `i` ends after its "]".
Result<Glob::Token> parseSet(std::string_view element, size_t& i) {
  Glob::Token set;
  set.kind = Glob::Token::Kind::Set;
  size_t k = i + 1;
  if (k < element.size() && (element[k] == '!' || element[k] == '^')) {
    set.negated = true;
    ++k;
  }
  // Remembers where the members begin, so that a "]" in that place is read as a member and not as
  // the end.
  const size_t first = k;
  while (true) {
    if (k >= element.size()) return fail(Error("\"[\" is not closed by \"]\""));
    if (element[k] == ']' && k > first) break;
    auto [low, n] = charAt(element, k);
    k += n;
    char32_t high = low;
    // A "-" right before the "]" is no range: "[a-]" holds "a" and "-". A single member is stored
    // as a range with equal ends.
    if (k + 1 < element.size() && element[k] == '-' && element[k + 1] != ']') {
      auto [end, m] = charAt(element, k + 1);
      if (end < low) {
        // `k` stands on the "-", so the quoted text runs from the low end through the high end:
        // "z-a" for "[z-a]".
        return fail(errorf("the range {} is reversed", quote(element.substr(k - n, 1 + n + m))));
      }
      high = end;
      k += 1 + m;
    }
    set.ranges.emplace_back(low, high);
  }
  i = k + 1;
  return set;
}

Result<Glob::Element> parseElement(std::string_view element) {
  Glob::Element out;
  if (element == "**") {
    out.anyElements = true;
    return out;
  }
  if (element.find("**") != std::string_view::npos) {
    return fail(Error("\"**\" must be a whole path element (as in \"**/*.pdb\" or \"Saved/**\")"));
  }
  for (size_t i = 0; i < element.size();) {
    Glob::Token token;
    if (element[i] == '*') {
      token.kind = Glob::Token::Kind::Star;
      ++i;
    } else if (element[i] == '?') {
      token.kind = Glob::Token::Kind::AnyChar;
      ++i;
    } else if (element[i] == '[') {
      auto set = parseSet(element, i);
      if (!set) return fail(set.error());
      token = std::move(*set);
    } else {
      auto [c, n] = charAt(element, i);
      token.literal = c;
      i += n;
    }
    out.tokens.push_back(std::move(token));
  }
  return out;
}

bool matchesChar(const Glob::Token& token, char32_t c) {
  switch (token.kind) {
    case Glob::Token::Kind::Literal:
      return token.literal == c;
    case Glob::Token::Kind::AnyChar:
      return true;
    // matchesElement deals with a star before it asks about single characters, so a star takes
    // none here.
    case Glob::Token::Kind::Star:
      return false;
    case Glob::Token::Kind::Set:
      for (const auto& [low, high] : token.ranges) {
        if (c >= low && c <= high) return !token.negated;
      }
      return token.negated;
  }
  return false;
}

// One element of a pattern against one element of a path: every token but "*" takes exactly
// one character, so going back to the last "*" is enough.
bool matchesElement(const Glob::Element& element, std::string_view name) {
  const std::vector<Glob::Token>& tokens = element.tokens;
  const std::vector<char32_t> chars = charsOf(name);
  size_t t = 0, s = 0;
  size_t starToken = std::string_view::npos, starChar = 0;
  while (s < chars.size()) {
    if (t < tokens.size() && tokens[t].kind == Glob::Token::Kind::Star) {
      starToken = t++;
      starChar = s;
    } else if (t < tokens.size() && matchesChar(tokens[t], chars[s])) {
      ++t;
      ++s;
    } else if (starToken != std::string_view::npos) {
      // On a mismatch the last star takes one more character and the tokens after it start over.
      // "a*bc" against "abbc" first pairs "b" with the second character and fails at "c"; the star
      // then takes that character, and "bc" matches the rest.
      t = starToken + 1;
      s = ++starChar;
    } else {
      return false;
    }
  }
  while (t < tokens.size() && tokens[t].kind == Glob::Token::Kind::Star) ++t;
  return t == tokens.size();
}

// Whether the pattern's elements [i, end) match the path's elements from j on: all of them, or
// (with `prefixOnly`) a leading part of them. A "**" matches any number of elements, but as the
// pattern's very last element at least one. `memo` holds 0 unknown, 1 no, 2 yes.
class ElementMatcher {
 public:
  // The pattern and path are held by reference and must outlive the matcher. The table has a row
  // for each `i` up to `end` and a column for each `j` up to the path's size, both included.
  ElementMatcher(const std::vector<Glob::Element>& pattern, size_t end,
                 const std::vector<std::string_view>& path, bool prefixOnly)
      : pattern_(pattern),
        end_(end),
        path_(path),
        prefixOnly_(prefixOnly),
        memo_((end + 1) * (path.size() + 1), 0) {}

  bool match(size_t i, size_t j) {
    if (i == end_) return prefixOnly_ || j == path_.size();
    // Each pair of positions is computed once, which keeps patterns with several "**" from trying
    // the same tails again and again. The reference stays valid through the recursion because the
    // table never changes size.
    char& known = memo_[i * (path_.size() + 1) + j];
    if (known == 0) known = compute(i, j) ? 2 : 1;
    return known == 2;
  }

 private:
  bool compute(size_t i, size_t j) {
    const Glob::Element& element = pattern_[i];
    if (!element.anyElements) {
      return j < path_.size() && matchesElement(element, path_[j]) && match(i + 1, j + 1);
    }
    // Compared with the whole pattern's size, not `end_`: when coversFolder leaves out the final
    // "**", a "**" before it is not the last one and may still match nothing.
    if (i + 1 == pattern_.size()) return j < path_.size();  // the last "**": one or more
    for (size_t k = j; k <= path_.size(); ++k) {
      if (match(i + 1, k)) return true;
    }
    return false;
  }

  const std::vector<Glob::Element>& pattern_;
  size_t end_;
  const std::vector<std::string_view>& path_;
  bool prefixOnly_;
  std::vector<char> memo_;
};

}  // namespace

Result<Glob> Glob::parse(std::string_view pattern) {
  if (pattern.empty()) return fail(Error("an empty pattern matches nothing"));
  std::string text(pattern);
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  std::string_view rest = text;
  bool anchored = false;
  // Prefixes are removed repeatedly, so ".//a" ends as "a". One is enough to anchor the pattern,
  // even when a single name remains.
  while (rest.starts_with("/") || rest.starts_with("./")) {
    rest.remove_prefix(rest.starts_with("/") ? 1 : 2);
    anchored = true;
  }
  // Noted before the split, because pathElements drops the trailing "/".
  const bool folder = rest.ends_with("/");

  std::vector<std::string_view> names;
  for (std::string_view name : pathElements(rest)) {
    if (name == "..") return fail(Error("a \"..\" element leads out of the folder"));
    if (name != ".") names.push_back(name);
  }
  if (names.empty()) return fail(Error("the pattern names no path below the folder"));
  // "." elements are already gone and don't count: "a/b" is anchored by its two names, while
  // "Saved/" has one and matches at any depth.
  anchored = anchored || names.size() > 1;

  Glob glob;
  // The text is kept as given, backslashes included. The elements hold decoded characters and no
  // views into the local copy, so the result can outlive it.
  glob.text_ = std::string(pattern);
  auto add = [&glob](Element element) {
    // "**/**" is the same as "**".
    if (element.anyElements && !glob.elements_.empty() && glob.elements_.back().anyElements) return;
    glob.elements_.push_back(std::move(element));
  };
  // "Saved/" becomes "**", "Saved", "**", and "*.pdb" becomes "**", "*.pdb". A lone "**" also gets
  // one in front, which `add` merges with it.
  if (!anchored) add(Element{.anyElements = true, .tokens = {}});
  for (std::string_view name : names) {
    auto element = parseElement(name);
    if (!element) return fail(element.error());
    add(std::move(*element));
  }
  if (folder) add(Element{.anyElements = true, .tokens = {}});
  return glob;
}

bool Glob::matches(std::string_view path) const {
  const std::vector<std::string_view> elements = pathElements(path);
  return ElementMatcher(elements_, elements_.size(), elements, false).match(0, 0);
}

bool Glob::coversFolder(std::string_view dirPath) const {
  // Only a pattern ending in "**" takes everything below a folder: the folder must match the
  // part before it, or lie below a folder that does.
  if (elements_.empty() || !elements_.back().anyElements) return false;
  const std::vector<std::string_view> elements = pathElements(dirPath);
  return ElementMatcher(elements_, elements_.size() - 1, elements, true).match(0, 0);
}

Result<GlobSet> GlobSet::parse(const std::vector<std::string>& patterns) {
  GlobSet set;
  for (const std::string& pattern : patterns) {
    auto glob = Glob::parse(pattern);
    // One refused pattern fails the whole set; the ones parsed before it are discarded.
    if (!glob) return fail(errorf("pattern {}: {}", quote(pattern), glob.error()));
    set.globs_.push_back(std::move(*glob));
  }
  return set;
}

std::optional<size_t> GlobSet::matchFile(std::string_view path) const {
  for (size_t i = 0; i < globs_.size(); ++i) {
    // Order decides only which index is reported, not whether the path is picked. An empty set
    // picks nothing.
    if (globs_[i].matches(path)) return i;
  }
  return std::nullopt;
}

std::optional<size_t> GlobSet::matchFolder(std::string_view dirPath) const {
  for (size_t i = 0; i < globs_.size(); ++i) {
    if (globs_[i].coversFolder(dirPath)) return i;
  }
  return std::nullopt;
}

}  // namespace orvak::util
