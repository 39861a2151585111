/*
 * Splits URLs into parts and joins them again, and escapes and unescapes query strings. Parsing
 * cuts pieces off a shrinking view in a fixed order: fragment, scheme, query, host, and what
 * remains is the path. The parts stay escaped as written; decoding happens only when parseQuery or
 * queryUnescape is called. Both query encoders share one routine that writes pairs in the order it
 * gets them, so the order has to be settled before it runs.
 */
#include "util/url.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstring>

#include <fmt/format.h>

#include "util/text.hpp"

namespace orvak::util {
namespace {

constexpr bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == '~';
}

// A - Z, a - z, 0 - 9, "-", "_", ".", "~": the bytes no escape changes.
constexpr auto kUnreserved = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c) table[c] = isUnreserved(static_cast<unsigned char>(c));
  return table;
}();

// Callers cast to unsigned char first: a plain char may be negative, while the index must stay
// within 0 to 255.
bool unreserved(unsigned char c) {
  return kUnreserved[c];
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

Error parseError(std::string_view text, const std::string& why) {
  return Error(fmt::format("parse {}: {}", quote(text), why));
}

}  // namespace

std::string URL::toString() const {
  std::string out;
  if (!scheme.empty()) out += scheme + ":";
  if (!host.empty() || !scheme.empty()) out += "//" + host;
  out += path;
  // The flag preserves a bare "?": "/x?" has an empty rawQuery and would otherwise come back as
  // "/x".
  if (hasQuery || !rawQuery.empty()) out += "?" + rawQuery;
  if (!fragment.empty()) out += "#" + fragment;
  return out;
}

namespace {

// Whether the text holds a byte below 0x20 or 0x7F. A presigned URL is several hundred bytes,
// parsed a few times per file: eight bytes are looked at at once.
bool hasControlByte(std::string_view text) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHigh = 0x8080808080808080ULL;
  size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t x;
    // Copying avoids an unaligned read through a cast pointer. Byte order doesn't matter, as the
    // test only asks whether some byte matches.
    std::memcpy(&x, text.data() + i, 8);
    // 0x0A - 0x20 leaves 0xEA, whose high bit reports the hit. 0xE2 - 0x20 leaves 0xC2, also with
    // the high bit, but ~x clears it, so UTF-8 bytes pass. A borrow into the next byte starts only
    // at a byte below 0x20, which is a hit already, so it can't cause a false one.
    const uint64_t below = (x - kOnes * 0x20) & ~x;  // a byte below 0x20 sets its high bit
    const uint64_t del = x ^ (kOnes * 0x7F);         // a byte 0x7F becomes zero
    if (((below | ((del - kOnes) & ~del)) & kHigh) != 0) return true;
  }
  for (; i < text.size(); ++i) {
    const auto u = static_cast<unsigned char>(text[i]);
    if (u < 0x20 || u == 0x7f) return true;
  }
  return false;
}

}  // namespace

Result<URL> parseURL(std::string_view text) {
  if (hasControlByte(text))
    return fail(parseError(text, "net/url: invalid control character in URL"));
  URL url;
  std::string_view rest = text;
  // The fragment goes first, so that a ":", "?" or "/" inside it is not taken for a delimiter.
  if (size_t hash = rest.find('#'); hash != std::string_view::npos) {
    url.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  // A scheme: letters first, then letters, digits, "+", "-", "." up to ":".
  size_t colon = rest.find(':');
  if (colon != std::string_view::npos && colon > 0) {
    bool isScheme = std::isalpha(static_cast<unsigned char>(rest[0]));
    for (size_t i = 1; i < colon && isScheme; ++i) {
      char c = rest[i];
      isScheme = std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    }
    // Without a scheme, a slash before the colon puts the colon past the first segment: "/a:b"
    // goes on as a path, while "1a:b" fails.
    if (isScheme) {
      url.scheme = asciiLower(rest.substr(0, colon));
      rest = rest.substr(colon + 1);
    } else if (rest.substr(0, colon).find('/') == std::string_view::npos) {
      return fail(parseError(text, "first path segment in URL cannot contain colon"));
    }
  } else if (colon == 0) {
    return fail(parseError(text, "missing protocol scheme"));
  }
  // Cut before the host is looked for, so "//h?a=/b" gives host "h" and not "h?a=".
  if (size_t q = rest.find('?'); q != std::string_view::npos) {
    url.hasQuery = true;
    url.rawQuery = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    size_t slash = rest.find('/');
    url.host = std::string(rest.substr(0, slash));
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    // A host with "[" is exempt, since an IPv6 literal can carry a zone after a percent sign.
    if (url.host.find_first_of(" %") != std::string::npos &&
        url.host.find('[') == std::string::npos) {
      return fail(
          parseError(text, fmt::format("invalid character {} in host name", quote(url.host))));
    }
  }
  url.path = std::string(rest);
  return url;
}

// Works on bytes, so a character of two UTF-8 bytes becomes two escapes. A space is "%20" here,
// where queryEscape writes "+".
std::string pathSegment(std::string_view id) {
  std::string out;
  out.reserve(id.size());
  for (char c : id) {
    auto u = static_cast<unsigned char>(c);
    if (unreserved(u)) {
      out += c;
    } else {
      out += fmt::format("%{:02X}", u);
    }
  }
  return out;
}

namespace {

// Appends the query escape of `text` (every request to the upload service escapes seven
// values): each run of unreserved bytes is appended at once, the others as "+" or "%XX".
void appendQueryEscaped(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  size_t i = 0;
  while (i < text.size()) {
    size_t run = i;
    while (run < text.size() && unreserved(static_cast<unsigned char>(text[run]))) ++run;
    out.append(text.data() + i, run - i);
    if (run == text.size()) return;
    const auto u = static_cast<unsigned char>(text[run]);
    if (u == ' ') {
      out += '+';
    } else {
      const char escaped[3] = {'%', kHex[u >> 4], kHex[u & 0xF]};
      // The array has no terminating zero, so the length is given. For "/" (0x2F) the nibbles 2
      // and 15 yield "%2F".
      out.append(escaped, 3);
    }
    i = run + 1;
  }
}

template <class Pairs>
std::string encodeInOrder(const Pairs& pairs) {
  size_t size = 0;
  // The 2 stands for "=" and "&"; the extra quarter reserved below leaves room for escapes, and
  // the string still grows if they need more.
  for (const auto& [k, v] : pairs) size += k.size() + v.size() + 2;
  std::string out;
  out.reserve(size + size / 4);
  for (const auto& [k, v] : pairs) {
    // Even an empty key with an empty value writes "=", so out is empty only before the first
    // pair.
    if (!out.empty()) out += '&';
    appendQueryEscaped(out, k);
    out += '=';
    appendQueryEscaped(out, v);
  }
  return out;
}

}  // namespace

std::string queryEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  appendQueryEscaped(out, text);
  return out;
}

// Decodes in one pass and never rereads its output: "%2541" gives "%41", not "A". A percent sign
// without two hex digits after it is copied as it is.
std::string queryUnescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
               hexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

// Splits before unescaping, so an escaped "&" or "=" stays inside its key or value. Only the first
// "=" separates: "a=1=2" gives "a" and "1=2". A part without one gets an empty value, and empty
// parts, as in "a&&b", are skipped.
QueryPairs parseQuery(std::string_view rawQuery) {
  QueryPairs pairs;
  while (!rawQuery.empty()) {
    size_t amp = rawQuery.find('&');
    std::string_view part = rawQuery.substr(0, amp);
    rawQuery = amp == std::string_view::npos ? std::string_view() : rawQuery.substr(amp + 1);
    if (part.empty()) continue;
    size_t eq = part.find('=');
    std::string key = queryUnescape(part.substr(0, eq));
    std::string value = eq == std::string_view::npos ? "" : queryUnescape(part.substr(eq + 1));
    pairs.emplace_back(std::move(key), std::move(value));
  }
  return pairs;
}

std::string encodeQuery(QueryPairs pairs) {
  // Compares the keys before they are escaped, and only the keys; a plain sort could reorder the
  // values of a repeated key.
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  return encodeInOrder(pairs);
}

std::string encodeSortedQuery(const std::map<std::string, std::string>& pairs) {
  return encodeInOrder(pairs);
}

// The pair goes to the end even when the key stood earlier, which changes the order of the list
// but not where encodeQuery sorts the key.
void setQueryValue(QueryPairs& pairs, const std::string& key, const std::string& value) {
  std::erase_if(pairs, [&](const auto& p) { return p.first == key; });
  pairs.emplace_back(key, value);
}

}  // namespace orvak::util
