#pragma once
// URLs as the tool handles them: parsing into parts, and query strings in the standard form
// encoding (keys in ascending order, space as "+", other reserved bytes as %XX).

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/error.hpp"

namespace orvak::util {

struct URL {
  std::string scheme;    // "https"
  std::string host;      // "api.example.com:8443"
  std::string path;      // "/api/v3/x" (as written, escapes kept)
  std::string rawQuery;  // without the "?"
  std::string fragment;
  bool hasQuery = false;

  std::string toString() const;
};

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

// Parses an absolute or relative URL. Fails on control characters and on a scheme-less text
// whose first path segment holds a colon, with texts like
// `parse "x": net/url: invalid control character in URL`.
Result<URL> parseURL(std::string_view text);

// An identifier as exactly one path segment: every byte outside A-Z a-z 0-9 - . _ ~ as %XX
// with upper-case hex ("a b/c" gives "a%20b%2Fc").
std::string pathSegment(std::string_view id);

std::string queryEscape(std::string_view text);
std::string queryUnescape(std::string_view text);

// Decodes "a=1&b=2" into pairs, in order; malformed escapes are kept as written.
QueryPairs parseQuery(std::string_view rawQuery);

// Encodes pairs sorted by key (pairs of one key keep their order).
std::string encodeQuery(QueryPairs pairs);
// The same for pairs already sorted, each key once.
std::string encodeSortedQuery(const std::map<std::string, std::string>& pairs);

// Sets a key (replacing every earlier value of it).
void setQueryValue(QueryPairs& pairs, const std::string& key, const std::string& value);

}  // namespace orvak::util
