// Masking of secrets in URLs and tokens before they reach a debug line.

#include <algorithm>

#include "fuzz_support.hpp"
#include "logger/mask.hpp"
#include "util/text.hpp"
#include "util/url.hpp"

using namespace orvak;

namespace {

// Checks the URL masking against rules restated here, then the token masking on the same input.
// The input and the masked text are walked side by side, with each checked part cut from the front
// of both: authority, path, then the query one parameter at a time. The two views advance by their
// own lengths, since masking changes the length of a part.
bool mentionsSecret(std::string_view rawKey) {
  // Unescaped and lowercased first, so "To%6Ben" counts as "token".
  std::string lower = util::asciiLower(util::queryUnescape(rawKey));
  // These two must match the whole key, so "design" isn't secret although it contains "sig"; the
  // words below match anywhere in the key.
  if (lower == "x-amz-credential" || lower == "sig") return true;
  for (const char* word : {"token", "key", "signature"}) {
    if (lower.find(word) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view url = fuzz::asText(data, size);
  std::string masked = logger::maskURL(url);
  std::string_view in = url;
  std::string_view out = masked;

  // The authority (after "//" that comes before any "/", "?" or "#"): user information before
  // its last "@" becomes "***"; everything else stays.
  size_t slashes = in.find("//");
  if (slashes != std::string_view::npos && slashes <= in.find_first_of("/?#")) {
    size_t start = slashes + 2;
    size_t end = std::min(in.find_first_of("/?#", start), in.size());
    std::string_view authority = in.substr(start, end - start);
    size_t at = authority.rfind('@');
    std::string want(in.substr(0, start));
    // The "@" itself is kept: "u:p@x@host" must become "***@host".
    want += at == std::string_view::npos ? std::string(authority) : "***" + std::string(authority.substr(at));
    FUZZ_CHECK(out.substr(0, want.size()) == want);
    in.remove_prefix(end);
    out.remove_prefix(want.size());
  }

  size_t q = in.find('?');
  if (q == std::string_view::npos) {
    FUZZ_CHECK(out == in);
  } else {
    // Everything up to the query stays; every parameter stays in place, no value of a secret
    // parameter is left, and the fragment stays.
    FUZZ_CHECK(out.substr(0, q + 1) == in.substr(0, q + 1));
    in.remove_prefix(q + 1);
    out.remove_prefix(q + 1);
    size_t inHash = in.find('#');
    size_t outHash = out.find('#');
    FUZZ_CHECK((inHash == std::string_view::npos) == (outHash == std::string_view::npos));
    if (inHash != std::string_view::npos) {
      FUZZ_CHECK(out.substr(outHash) == in.substr(inHash));
      in = in.substr(0, inHash);
      out = out.substr(0, outHash);
    }
    while (true) {
      size_t inAmp = in.find('&');
      size_t outAmp = out.find('&');
      FUZZ_CHECK((inAmp == std::string_view::npos) == (outAmp == std::string_view::npos));
      std::string_view inParam = in.substr(0, inAmp);
      std::string_view outParam = out.substr(0, outAmp);
      size_t eq = inParam.find('=');
      // A parameter without "=" has no value to hide, so even a bare "token" must stay unchanged.
      if (eq != std::string_view::npos && mentionsSecret(inParam.substr(0, eq))) {
        FUZZ_CHECK(outParam.substr(0, eq + 1) == inParam.substr(0, eq + 1));
        FUZZ_CHECK(outParam.substr(eq + 1) == "***");
      } else {
        FUZZ_CHECK(outParam == inParam);
      }
      // Tested after the checks, so the last parameter, or an empty query, is checked too.
      if (inAmp == std::string_view::npos) break;
      in.remove_prefix(inAmp + 1);
      out.remove_prefix(outAmp + 1);
    }
  }

  std::string token = logger::maskToken(url);
  if (url.size() > 12) {
    // 15 is eight characters, three dots and four more characters.
    FUZZ_CHECK(token.size() == 15 && token.compare(8, 3, "...") == 0);
  } else {
    FUZZ_CHECK(token == "***");
  }
  return 0;
}
