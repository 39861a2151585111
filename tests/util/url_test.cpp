/*
 * Checks taking URLs apart and building their pieces. parseURL gives the parts or an error, and
 * toString puts the parts back together. Queries travel as lists of key and value pairs, which
 * parseQuery reads, setQueryValue changes and encodeQuery writes out sorted by key.
 */
#include <gtest/gtest.h>

#include "util/url.hpp"

namespace orvak::util {
namespace {

TEST(URL, ParseAndRebuild) {
  auto u = parseURL("https://api.example.com:8443/api/v3/x?b=2&a=1#frag");
  ASSERT_TRUE(u.has_value());
  EXPECT_EQ(u->scheme, "https");
  EXPECT_EQ(u->host, "api.example.com:8443");
  EXPECT_EQ(u->path, "/api/v3/x");
  // The raw query keeps its order and escapes, and the host keeps its port, so the rebuilt text
  // equals the input.
  EXPECT_EQ(u->rawQuery, "b=2&a=1");
  EXPECT_EQ(u->toString(), "https://api.example.com:8443/api/v3/x?b=2&a=1#frag");
  // The message quotes the URL with its newline escaped, which keeps the error on one line.
  EXPECT_EQ(parseURL("http://h/p\n").error().message(),
            "parse \"http://h/p\\n\": net/url: invalid control character in URL");
  // A control byte anywhere (the URL is looked at eight bytes at a time) and no other byte is
  // refused.
  const std::string base = "https://store.example/bucket/key?X-Amz-Signature=0123456789abcdef";
  for (size_t at = 0; at < base.size(); ++at) {
    for (char c : {'\x00', '\x01', '\x1f', '\x7f'}) {
      std::string bad = base;
      bad[at] = c;
      EXPECT_FALSE(parseURL(bad).has_value()) << at << " " << int(c);
    }
    // These sit next to the control characters (blank after 0x1f, "~" before 0x7f) or are control
    // values with the top bit set, as 0x9f is 0x1f + 0x80.
    for (char c : {' ', '\x80', '\xff', '~', '\xa0', '\x9f'}) {
      std::string fine = base;
      fine[at] = c;
      auto parsed = parseURL(fine);
      // A changed byte may make the URL invalid for another reason, so just an error about a
      // control character counts as a failure.
      if (!parsed && parsed.error().message().find("control") != std::string::npos)
        ADD_FAILURE() << at << " " << int(c) << ": " << parsed.error().message();
    }
  }
  EXPECT_FALSE(parseURL("::nope").has_value());
  EXPECT_FALSE(parseURL("127.0.0.1:80/x").has_value());
}

// An escaped slash can't end the segment. A blank is %20 here but "+" in a query, and a real "+"
// is %2B in both.
TEST(URL, PathSegmentKeepsAnIdentifierInOneSegment) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"550e8400-e29b-41d4-a716-446655440000", "550e8400-e29b-41d4-a716-446655440000"},
      {"AZaz09-._~", "AZaz09-._~"},
      {"my build", "my%20build"},
      {"x/../../upload-failed/real-build-id-123",
       "x%2F..%2F..%2Fupload-failed%2Freal-build-id-123"},
      {"..", ".."},
      {"a?b#c%d", "a%3Fb%23c%25d"},
      {"a+b&c=d;e:f@g", "a%2Bb%26c%3Dd%3Be%3Af%40g"},
      {"caf\xc3\xa9", "caf%C3%A9"},
      {"\\", "%5C"},
      {std::string("n\nr\re\x1bz\0", 8) + "\x7f", "n%0Ar%0De%1Bz%00%7F"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(pathSegment(c.in), c.want) << c.in;
}

TEST(URL, FormEncodingSortsKeysAndEscapes) {
  EXPECT_EQ(encodeQuery({{"type", "text/html; charset=utf-8"},
                         {"metadata[buildId]", "b 1"},
                         {"filename", "a+b&c.txt"}}),
            "filename=a%2Bb%26c.txt&metadata%5BbuildId%5D=b+1&type=text%2Fhtml%3B+charset%3Dutf-8");
  // The pair with an empty key and value is still written, as "=", and sorts first.
  EXPECT_EQ(
      encodeSortedQuery({{"type", "text/html; charset=utf-8"},
                         {"metadata[buildId]", "b 1"},
                         {"filename", "a+b&c.txt"},
                         {"", ""}}),
      "=&filename=a%2Bb%26c.txt&metadata%5BbuildId%5D=b+1&type=text%2Fhtml%3B+charset%3Dutf-8");
  EXPECT_EQ(encodeQuery({{"k", "caf\xc3\xa9 ~-_."}}), "k=caf%C3%A9+~-_.");
  // An identifier goes in as one value: nothing in it starts another parameter or a fragment.
  EXPECT_EQ(encodeQuery({{"key", "a/b?c#d&e=f%g"}}), "key=a%2Fb%3Fc%23d%26e%3Df%25g");
  // The empty piece between the two "&" is skipped, which leaves three pairs, and "c" without "="
  // gets an empty value. Both %20 and "+" are read as a blank.
  auto pairs = parseQuery("a=1&b=x%20y+z&&c");
  ASSERT_EQ(pairs.size(), 3u);
  EXPECT_EQ(pairs[1].second, "x y z");
  EXPECT_EQ(pairs[2].first, "c");
  setQueryValue(pairs, "a", "2");
  EXPECT_EQ(encodeQuery(pairs), "a=2&b=x+y+z&c=");
}

}  // namespace
}  // namespace orvak::util
