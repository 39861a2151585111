// URLs and query strings: parsing, and the form encoding of queries (keys sorted, space as "+",
// other reserved bytes as %XX), which must give back exactly the pairs it encoded.

#include <algorithm>

#include "fuzz_support.hpp"
#include "util/url.hpp"

using namespace orvak;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = fuzz::asText(data, size);

  if (auto url = util::parseURL(text)) {
    (void)url->toString();
    (void)util::parseQuery(url->rawQuery);
  }

  util::QueryPairs pairs = util::parseQuery(text);
  for (const auto& [key, value] : pairs) {
    FUZZ_CHECK(util::queryUnescape(util::queryEscape(key)) == key);
    FUZZ_CHECK(util::queryUnescape(util::queryEscape(value)) == value);
  }
  util::QueryPairs sorted = pairs;
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  FUZZ_CHECK(util::parseQuery(util::encodeQuery(pairs)) == sorted);

  if (!pairs.empty()) {
    util::QueryPairs replaced = pairs;
    util::setQueryValue(replaced, pairs.front().first, "v");
    FUZZ_CHECK(std::count_if(replaced.begin(), replaced.end(),
                             [&](const auto& p) { return p.first == pairs.front().first; }) == 1);
  }
  return 0;
}
