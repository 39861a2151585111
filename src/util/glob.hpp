#pragma once
// Patterns that pick files of a folder by their path below it, such as "*.pdb" or "Logs/**".
// Paths are written with "/" between their elements and without a leading "/"
// ("Data/level1.pak"); matching is a pure function of the two texts.
//
// Within one element of a path:
//   *        any run of characters, none included
//   ?        one character (a UTF-8 sequence counts as one character)
//   [abc]    one character of the set; ranges such as [a-z]; [!abc] or [^abc] one character not
//            in the set; a "]" right after the opening "[" (or "[!", "[^") stands for itself, so
//            "[[]" matches a "[" and "[]]" a "]"
// Across elements:
//   **       as a whole element: any number of elements, none included ("a/**/b" matches a/b
//            and a/x/y/b); at the end of a pattern one or more, so "Saved/**" is everything
//            inside the folder Saved (not a file named Saved)
//
// A pattern without a "/" matches the name at any depth ("*.pdb" is "**/*.pdb"); a pattern with
// a "/" is anchored at the folder ("Binaries/*.pdb" only there). A leading "/" or "./" anchors a
// pattern too ("/crash.log" only at the top). A trailing "/" stands for the folder and
// everything in it ("Saved/" is "**/Saved/**"). "\" is a separator like "/", on every system.
// Characters are compared as exact bytes, on every system: "*.PDB" does not match "game.pdb".
//
// A pattern that could never match a file is refused with the reason: an empty one, "**" that is
// not a whole element ("**.pdb"), a ".." element, one that names no path ("/", "./"), a "["
// without its "]" (a set never holds "/"), a reversed range ("[z-a]").

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.hpp"

namespace orvak::util {

class Glob {
 public:
  // The pattern, or the reason it is refused (such as "\"**\" must be a whole path element").
  static Result<Glob> parse(std::string_view pattern);

  const std::string& text() const { return text_; }

  // Whether the file at `path` matches.
  bool matches(std::string_view path) const;
  // Whether every path below the folder at `dirPath` matches, so the folder need not be read.
  bool coversFolder(std::string_view dirPath) const;

  // One character of a pattern element: a literal, "?", "*" or a set.
  struct Token {
    enum class Kind { Literal, AnyChar, Star, Set } kind = Kind::Literal;
    char32_t literal = 0;
    bool negated = false;
    std::vector<std::pair<char32_t, char32_t>> ranges;  // inclusive
  };
  // One element: "**" (any number of elements) or a run of tokens.
  struct Element {
    bool anyElements = false;
    std::vector<Token> tokens;
  };

 private:
  std::string text_;
  std::vector<Element> elements_;
};

// Patterns that add up: a path is picked when any of them matches.
class GlobSet {
 public:
  GlobSet() = default;
  // Fails with "pattern <quoted>: <reason>" for the first pattern refused.
  static Result<GlobSet> parse(const std::vector<std::string>& patterns);

  bool empty() const { return globs_.empty(); }
  const std::vector<Glob>& globs() const { return globs_; }

  // The index of the first pattern that matches the file at `path`, if any.
  std::optional<size_t> matchFile(std::string_view path) const;
  // The index of the first pattern that covers everything below the folder at `dirPath`.
  std::optional<size_t> matchFolder(std::string_view dirPath) const;

 private:
  std::vector<Glob> globs_;
};

}  // namespace orvak::util
