#include "logger/mask.hpp"

#include <array>

#include "util/text.hpp"

namespace orvak::logger {

std::string MaskURL(std::string_view url) {
  size_t q = url.find('?');
  if (q == std::string_view::npos) return std::string(url);
  static constexpr std::array<std::string_view, 5> kSecretWords = {
      "token", "key", "signature", "access_token", "session_token"};

  std::string out(url.substr(0, q + 1));
  std::string_view query = url.substr(q + 1);
  bool first = true;
  while (true) {
    size_t amp = query.find('&');
    std::string_view param = query.substr(0, amp);
    if (!first) out += '&';
    first = false;
    size_t eq = param.find('=');
    bool masked = false;
    if (eq != std::string_view::npos) {
      std::string_view key = param.substr(0, eq);
      std::string lower = util::asciiLower(key);
      for (auto word : kSecretWords) {
        if (lower.find(word) != std::string::npos) {
          out.append(key);
          out += "=***";
          masked = true;
          break;
        }
      }
    }
    if (!masked) out.append(param);
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return out;
}

std::string MaskToken(std::string_view token) {
  if (token.size() > 12) {
    return std::string(token.substr(0, 8)) + "..." + std::string(token.substr(token.size() - 4));
  }
  return "***";
}

}  // namespace orvak::logger
