/*
 * Replaces secrets in URLs, tokens and free text with "***", wholly or in part. maskURL rebuilds a
 * URL with its user information and secret query values masked, and maskURLIn puts that form in
 * place of the URL inside a longer text. urlSecrets instead collects the secret values themselves,
 * as a list that maskSecrets can strike out of a text. Both ways share one test on the parameter
 * name.
 */
#include "logger/mask.hpp"

#include <algorithm>
#include <array>

#include "util/text.hpp"
#include "util/url.hpp"

namespace orvak::logger {
namespace {

// The name is decoded and lowercased first, so "access%5FToken" is tested as "access_token" and
// matches "token". The words match anywhere in a name; "sig" must be the whole name, or "design"
// would match too.
bool secretParameter(std::string_view rawName) {
  static constexpr std::array<std::string_view, 2> kSecretNames = {"x-amz-credential", "sig"};
  static constexpr std::array<std::string_view, 3> kSecretWords = {"token", "key", "signature"};
  std::string name = util::asciiLower(util::queryUnescape(rawName));
  if (std::find(kSecretNames.begin(), kSecretNames.end(), name) != kSecretNames.end()) return true;
  return std::any_of(kSecretWords.begin(), kSecretWords.end(), [&name](std::string_view word) {
    return name.find(word) != std::string::npos;
  });
}

// The authority with any user information replaced.
std::string maskAuthority(std::string_view authority) {
  // The last "@" ends the user information, so "a@b@host" becomes "***@host".
  size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(authority);
  return "***" + std::string(authority.substr(at));
}

std::string maskQuery(std::string_view query) {
  std::string out;
  bool first = true;
  while (true) {
    size_t amp = query.find('&');
    std::string_view param = query.substr(0, amp);
    if (!first) out += '&';
    first = false;
    size_t eq = param.find('=');
    if (eq != std::string_view::npos && secretParameter(param.substr(0, eq))) {
      out.append(param.substr(0, eq));
      out += "=***";
    } else {
      out.append(param);
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return out;
}

}  // namespace

std::string maskURL(std::string_view url) {
  std::string out;
  std::string_view rest = url;
  // The authority follows "//" (after a scheme, or at the start) and ends at "/", "?" or "#".
  size_t slashes = rest.find("//");
  size_t firstEnd = rest.find_first_of("/?#");
  if (slashes != std::string_view::npos && slashes <= firstEnd) {
    size_t start = slashes + 2;
    size_t end = rest.find_first_of("/?#", start);
    if (end == std::string_view::npos) end = rest.size();
    out.append(rest.substr(0, start));
    out += maskAuthority(rest.substr(start, end - start));
    rest.remove_prefix(end);
  }
  size_t q = rest.find('?');
  if (q == std::string_view::npos) return out + std::string(rest);
  out.append(rest.substr(0, q + 1));
  rest.remove_prefix(q + 1);
  size_t hash = rest.find('#');
  out += maskQuery(rest.substr(0, hash));
  if (hash != std::string_view::npos) out.append(rest.substr(hash));
  return out;
}

std::string maskURLIn(std::string_view text, std::string_view url) {
  std::string out(text);
  if (url.empty()) return out;
  auto replaceAll = [&out](const std::string& from, const std::string& to) {
    if (from == to) return;
    // The search goes on behind the inserted text, so a replacement that contains `from` cannot
    // loop forever.
    for (size_t pos = out.find(from); pos != std::string::npos;
         pos = out.find(from, pos + to.size())) {
      out.replace(pos, from.size(), to);
    }
  };
  std::string masked = maskURL(url);
  // The whole URL goes before its parts: with the user information already replaced it would no
  // longer match, and its query secrets would stay.
  replaceAll(util::quote(url), util::quote(masked));
  replaceAll(std::string(url), masked);
  // Parts of the URL quoted on their own, such as its host with the user information.
  if (size_t slashes = url.find("//"); slashes != std::string_view::npos) {
    std::string_view authority =
        url.substr(slashes + 2, url.find_first_of("/?#", slashes + 2) - (slashes + 2));
    // With nothing before the "@", the search text would be a bare "@" and each one in the text
    // would change.
    if (size_t at = authority.rfind('@'); at != std::string_view::npos && at > 0) {
      replaceAll(std::string(authority.substr(0, at + 1)), "***@");
    }
  }
  return out;
}

std::vector<std::string> urlSecrets(std::string_view url) {
  std::vector<std::string> secrets;
  if (size_t slashes = url.find("//"); slashes != std::string_view::npos) {
    std::string_view authority =
        url.substr(slashes + 2, url.find_first_of("/?#", slashes + 2) - (slashes + 2));
    if (size_t at = authority.rfind('@'); at != std::string_view::npos && at > 0) {
      secrets.emplace_back(authority.substr(0, at));
      secrets.push_back(util::queryUnescape(authority.substr(0, at)));
    }
  }
  size_t q = url.find('?');
  if (q == std::string_view::npos) return secrets;
  std::string_view query = url.substr(q + 1);
  query = query.substr(0, query.find('#'));
  while (!query.empty()) {
    std::string_view param = query.substr(0, query.find('&'));
    size_t eq = param.find('=');
    if (eq != std::string_view::npos && secretParameter(param.substr(0, eq))) {
      std::string_view raw = param.substr(eq + 1);
      std::string decoded = util::queryUnescape(raw);
      secrets.emplace_back(raw);
      // A decoded value such as "id123456/region" also adds "id123456", so the leading part is
      // found on its own.
      if (size_t slash = decoded.find('/'); slash != std::string::npos)
        secrets.push_back(decoded.substr(0, slash));
      secrets.push_back(std::move(decoded));
    }
    // The last parameter has no "&" after it; the min keeps the prefix within the query.
    query.remove_prefix(std::min(param.size() + 1, query.size()));
  }
  return secrets;
}

void maskSecrets(std::string& out, const std::vector<std::string>& secrets) {
  // The longest first, so that a secret holding another is masked whole.
  std::vector<const std::string*> order;
  // Shorter values are skipped, as they could match ordinary text.
  for (const auto& s : secrets)
    if (s.size() >= 8) order.push_back(&s);
  // With "abcdefgh" handled before "abcdefghij", the longer one would end up as "***ij".
  std::sort(order.begin(), order.end(),
            [](const std::string* a, const std::string* b) { return a->size() > b->size(); });
  for (const std::string* secret : order) {
    for (size_t pos = out.find(*secret); pos != std::string::npos;
         pos = out.find(*secret, pos + 3)) {
      out.replace(pos, secret->size(), "***");
    }
  }
}

std::string maskToken(std::string_view token) {
  // At most 12 characters show, so a token that short is hidden whole; one of 20 keeps its first 8
  // and last 4.
  if (token.size() > 12) {
    return std::string(token.substr(0, 8)) + "..." + std::string(token.substr(token.size() - 4));
  }
  return "***";
}

}  // namespace orvak::logger
