#pragma once
// Masking of secrets before they reach a message, a debug line or a state file.

#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace orvak::logger {

// A URL with its secrets replaced by "***": the user information before "@" in the authority
// ("https://***@host/..."), and the values of query parameters named X-Amz-Signature,
// X-Amz-Security-Token, X-Amz-Credential or sig, or whose name mentions a token, key or
// signature (names compared without regard to case, after decoding).
std::string maskURL(std::string_view url);

// A URL that a log line masks only when the line is formatted: `log.debugURL("URL: {}",
// MaskedURL{url})` costs nothing when debug lines are not shown. It refers to the URL, which
// must outlive the call.
struct MaskedURL {
  std::string_view url;
};

// The text with every occurrence of the URL, as written or quoted, replaced by its masked form.
std::string maskURLIn(std::string_view text, std::string_view url);

// The secrets a request's URL carries that an answer may echo: the values of the parameters
// maskURL masks, as written and decoded (and the access key ID alone, the part of a credential
// before its first "/"), and the user information of the authority.
std::vector<std::string> urlSecrets(std::string_view url);

// Replaces every occurrence of each secret in the text by "***", in place (a text without any is
// not copied). Secrets shorter than 8 bytes are left: no credential is that short, and masking
// them would garble ordinary words.
void maskSecrets(std::string& text, const std::vector<std::string>& secrets);

// The first 8 and last 4 bytes of a token longer than 12 bytes, "..." between; "***" otherwise.
std::string maskToken(std::string_view token);

}  // namespace orvak::logger

template <>
struct fmt::formatter<orvak::logger::MaskedURL> : fmt::formatter<std::string_view> {
  auto format(const orvak::logger::MaskedURL& u, format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(orvak::logger::maskURL(u.url), ctx);
  }
};
