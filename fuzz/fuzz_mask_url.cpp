// Masking of secrets in URLs and tokens before they reach a debug line.

#include "fuzz_support.hpp"
#include "logger/mask.hpp"
#include "util/text.hpp"

using namespace orvak;

namespace {

bool mentionsSecret(std::string_view key) {
  std::string lower = util::asciiLower(key);
  for (const char* word : {"token", "key", "signature"}) {
    if (lower.find(word) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view url = fuzz::asText(data, size);
  std::string masked = logger::MaskURL(url);

  size_t q = url.find('?');
  if (q == std::string_view::npos) {
    FUZZ_CHECK(masked == url);
  } else {
    // Everything up to the query stays; every parameter stays in place, and no value of a
    // secret parameter is left.
    FUZZ_CHECK(masked.compare(0, q + 1, url.substr(0, q + 1)) == 0);
    std::string_view in = url.substr(q + 1);
    std::string_view out = std::string_view(masked).substr(q + 1);
    while (true) {
      size_t inAmp = in.find('&');
      size_t outAmp = out.find('&');
      FUZZ_CHECK((inAmp == std::string_view::npos) == (outAmp == std::string_view::npos));
      std::string_view inParam = in.substr(0, inAmp);
      std::string_view outParam = out.substr(0, outAmp);
      size_t eq = inParam.find('=');
      if (eq != std::string_view::npos && mentionsSecret(inParam.substr(0, eq))) {
        FUZZ_CHECK(outParam.substr(0, eq + 1) == inParam.substr(0, eq + 1));
        FUZZ_CHECK(outParam.substr(eq + 1) == "***");
      } else {
        FUZZ_CHECK(outParam == inParam);
      }
      if (inAmp == std::string_view::npos) break;
      in.remove_prefix(inAmp + 1);
      out.remove_prefix(outAmp + 1);
    }
  }

  std::string token = logger::MaskToken(url);
  if (url.size() > 12) {
    FUZZ_CHECK(token.size() == 15 && token.compare(8, 3, "...") == 0);
  } else {
    FUZZ_CHECK(token == "***");
  }
  return 0;
}
