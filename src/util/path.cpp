/*
 * Rewrites and compares paths as text, with cleanPath as the common core: joinPath, dirName and
 * relativePath pass their paths through it, and childPathPrefix reaches it through joinPath.
 * cleanPath sets the volume name aside, so that no ".." can remove it, and rebuilds the rest from
 * the pieces splitElements finds. Those pieces are views, so the string they were cut from must
 * outlive them. Outside Windows the volume length is 0 and the same code runs without volumes.
 */
#include "util/path.hpp"

#include <vector>

#include "util/text.hpp"

namespace orvak::util {
namespace {

// Length of a Windows volume name at the start of the path: a drive such as "C:" or a network
// share such as "\\server\share" (0 elsewhere).
size_t volumeLength(std::string_view path) {
#ifdef _WIN32
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z'))) {
    return 2;
  }
  // Two separators, a server name, one separator and a share name.
  if (path.size() >= 5 && isPathSeparator(path[0]) && isPathSeparator(path[1]) &&
      !isPathSeparator(path[2]) && path[2] != '.') {
    // Index 2 is already known to start the server name. For "\\srv\share\x" the first loop stops
    // at 5 and the second at 11, the length of "\\srv\share".
    size_t n = 3;
    while (n < path.size() && !isPathSeparator(path[n])) ++n;
    if (n + 1 < path.size() && !isPathSeparator(path[n + 1]) && path[n + 1] != '.') {
      ++n;
      while (n < path.size() && !isPathSeparator(path[n])) ++n;
      return n;
    }
  }
#else
  (void)path;
#endif
  return 0;
}

// True when the volume name is a network share.
bool isShare(std::string_view volume) {
  // A drive is exactly two characters long, so a longer volume can only be a share.
  return volume.size() > 2 && isPathSeparator(volume[0]);
}

// Path elements name the same thing: on Windows regardless of letter case.
bool sameElement(std::string_view a, std::string_view b) {
#ifdef _WIN32
  return asciiLower(a) == asciiLower(b);
#else
  return a == b;
#endif
}

std::vector<std::string_view> splitElements(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  // Runs one step past the end so that the last element is pushed without a separator after it.
  // Empty stretches are dropped: "/a//b/" gives "a" and "b".
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || isPathSeparator(path[i])) {
      if (i > start) parts.push_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

}  // namespace

bool isPathSeparator(char c) {
#ifdef _WIN32
  return c == '/' || c == '\\';
#else
  return c == '/';
#endif
}

std::string baseName(std::string_view path) {
  path.remove_prefix(volumeLength(path));
  if (path.empty()) return ".";
  while (path.size() > 1 && isPathSeparator(path.back())) path.remove_suffix(1);
  // Only a path made of separators alone is still a separator here; the search below would give an
  // empty name for it.
  if (path.size() == 1 && isPathSeparator(path[0])) return std::string(1, kPathSeparator);
  size_t pos = path.size();
  while (pos > 0 && !isPathSeparator(path[pos - 1])) --pos;
  return std::string(path.substr(pos));
}

std::string cleanPath(std::string_view path) {
  size_t vol = volumeLength(path);
  std::string volume(path.substr(0, vol));
  for (char& c : volume) {
    if (isPathSeparator(c)) c = kPathSeparator;
  }
  path.remove_prefix(vol);
  // A share name is complete by itself, whereas a bare drive goes on and gets its "." at the end.
  if (path.empty() && isShare(volume)) return volume;
  bool rooted = !path.empty() && isPathSeparator(path[0]);
  std::vector<std::string_view> out;
  for (auto part : splitElements(path)) {
    if (part == ".") continue;
    if (part == "..") {
      // An element cancels with the ".." after it, but a kept ".." does not: "a/../../b" becomes
      // "../b". Under a root there is nothing above, so "/../a" becomes "/a".
      if (!out.empty() && out.back() != "..") {
        out.pop_back();
      } else if (!rooted) {
        out.push_back(part);
      }
      continue;
    }
    out.push_back(part);
  }
  std::string result = volume;
  if (rooted) result += kPathSeparator;
  for (size_t i = 0; i < out.size(); ++i) {
    if (i > 0) result += kPathSeparator;
    result.append(out[i]);
  }
  if (result.empty()) return ".";
  // Only a bare drive gets here with nothing added: "C:" becomes "C:.", still relative to that
  // drive's current directory.
  if (result == volume) result += '.';
  return result;
}

std::string joinPath(std::string_view a, std::string_view b) {
  if (a.empty() && b.empty()) return "";
  if (a.empty()) return cleanPath(b);
  if (b.empty()) return cleanPath(a);
  std::string joined(a);
  joined += kPathSeparator;
  joined.append(b);
  return cleanPath(joined);
}

std::string childPathPrefix(std::string_view dir) {
  // A plain name is its own element after cleaning: nothing before it changes it.
  std::string prefix = joinPath(dir, "x");
  // Takes the "x" off again and leaves the separator: "a/b" gives "a/b/", while "." gives "x" and
  // then an empty prefix.
  prefix.pop_back();
  return prefix;
}

bool isAbsolutePath(std::string_view path) {
#ifdef _WIN32
  size_t vol = volumeLength(path);
  if (vol == 0) return false;
  // A drive needs a separator after it: "C:\x" is absolute, "C:x" is not. A share is absolute even
  // with nothing behind it.
  return isShare(path.substr(0, vol)) || (path.size() > vol && isPathSeparator(path[vol]));
#else
  return !path.empty() && path[0] == '/';
#endif
}

std::string dirName(std::string_view path) {
  std::string clean = cleanPath(path);
  size_t vol = volumeLength(clean);
  size_t pos = clean.size();
  while (pos > vol && !isPathSeparator(clean[pos - 1])) --pos;
  // The cut keeps the separator, so "/a" gives "/" and not an empty string; for "a/b" the final
  // cleaning turns "a/" into "a".
  std::string dir = clean.substr(0, pos);
  return cleanPath(dir.empty() ? "." : dir);
}

std::string toSlash(std::string_view path) {
  std::string out(path);
#ifdef _WIN32
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
#endif
  return out;
}

Result<std::string> relativePath(std::string_view base, std::string_view target) {
  std::string b = cleanPath(base);
  std::string t = cleanPath(target);
  if (isAbsolutePath(b) != isAbsolutePath(t)) {
    return fail(Error("Rel: can't make " + t + " relative to " + b));
  }
#ifdef _WIN32
  // Paths on two drives (or shares) have no relative form; drive letters match in any case.
  std::string bv = asciiLower(b.substr(0, volumeLength(b)));
  std::string tv = asciiLower(t.substr(0, volumeLength(t)));
  if (bv != tv) return fail(Error("Rel: can't make " + t + " relative to " + b));
#endif
  if (b == t) return std::string(".");
  // "." must count as no elements, or the way from "." to "a" would come out as "../a".
  auto bp = b == "." ? std::vector<std::string_view>{} : splitElements(b);
  auto tp = t == "." ? std::vector<std::string_view>{} : splitElements(t);
  size_t common = 0;
  while (common < bp.size() && common < tp.size() && sameElement(bp[common], tp[common])) ++common;
  for (size_t i = common; i < bp.size(); ++i) {
    // Leaving a ".." would need the name of the directory it came from, which the text doesn't
    // hold: from "../x" to "y" fails.
    if (bp[i] == "..") return fail(Error("Rel: can't make " + t + " relative to " + b));
  }
  std::string out;
  // One ".." for each base element past the common part, then the rest of the target: from "a/b/c"
  // to "a/d" gives "../../d".
  for (size_t i = common; i < bp.size(); ++i) {
    if (!out.empty()) out += kPathSeparator;
    out += "..";
  }
  for (size_t i = common; i < tp.size(); ++i) {
    if (!out.empty()) out += kPathSeparator;
    out.append(tp[i]);
  }
  return out;
}

}  // namespace orvak::util
