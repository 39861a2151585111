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
  EXPECT_EQ(u->rawQuery, "b=2&a=1");
  EXPECT_EQ(u->toString(), "https://api.example.com:8443/api/v3/x?b=2&a=1#frag");
  EXPECT_EQ(parseURL("http://h/p\n").error().message(),
            "parse \"http://h/p\\n\": net/url: invalid control character in URL");
  EXPECT_FALSE(parseURL("::nope").has_value());
  EXPECT_FALSE(parseURL("127.0.0.1:80/x").has_value());
}

TEST(URL, FormEncodingSortsKeysAndEscapes) {
  EXPECT_EQ(encodeQuery({{"type", "text/html; charset=utf-8"}, {"metadata[buildId]", "b 1"}, {"filename", "a+b&c.txt"}}),
            "filename=a%2Bb%26c.txt&metadata%5BbuildId%5D=b+1&type=text%2Fhtml%3B+charset%3Dutf-8");
  EXPECT_EQ(encodeQuery({{"k", "caf\xc3\xa9 ~-_."}}), "k=caf%C3%A9+~-_.");
  auto pairs = parseQuery("a=1&b=x%20y+z&&c");
  ASSERT_EQ(pairs.size(), 3u);
  EXPECT_EQ(pairs[1].second, "x y z");
  EXPECT_EQ(pairs[2].first, "c");
  setQueryValue(pairs, "a", "2");
  EXPECT_EQ(encodeQuery(pairs), "a=2&b=x+y+z&c=");
}

}  // namespace
}  // namespace orvak::util
