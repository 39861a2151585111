/*
 * Picks the proxy URL for a request, or an empty string for a direct connection. proxyFor() takes
 * the scheme's own setting or the general one, then lets bypassesProxy() overrule it. The
 * request's host and the entries of the no-proxy list both pass through bareHost(), so they
 * compare in one form. Only fromProcess() reads the environment; the decision depends on its
 * arguments alone.
 */
#include "http/proxy.hpp"

#include <cstdlib>

#include "util/text.hpp"

namespace orvak::http {
namespace {

std::string variable(const char* lower, const char* upper) {
  for (const char* name : {lower, upper}) {
    const char* v = std::getenv(name);
    if (v != nullptr && *v != '\0') return v;
  }
  return "";
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The host name of "host", "host:port", "[v6]" or "[v6]:port", in lower case.
std::string bareHost(std::string_view host) {
  if (host.starts_with('[')) {
    // For "[::1]:8080" the bracket closes at index 4, so substr(1, 3) leaves "::1"; without a
    // closing bracket the whole rest is kept.
    size_t close = host.find(']');
    host = host.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
  } else if (size_t colon = host.find(':'); colon != std::string_view::npos &&
                                            host.find(':', colon + 1) == std::string_view::npos) {
    // A single colon parts host from port; an unbracketed IPv6 address such as "::1" has more and
    // stays whole.
    host = host.substr(0, colon);
  }
  while (!host.empty() && host.back() == '.') host.remove_suffix(1);
  return util::asciiLower(std::string(host));
}

}  // namespace

ProxyEnvironment ProxyEnvironment::fromProcess() {
  return ProxyEnvironment{variable("https_proxy", "HTTPS_PROXY"),
                          variable("http_proxy", "HTTP_PROXY"), variable("all_proxy", "ALL_PROXY"),
                          variable("no_proxy", "NO_PROXY")};
}

bool bypassesProxy(std::string_view noProxy, std::string_view host) {
  const std::string name = bareHost(host);
  while (!noProxy.empty()) {
    size_t comma = noProxy.find(',');
    std::string_view entry = trimmed(noProxy.substr(0, comma));
    noProxy = comma == std::string_view::npos ? std::string_view() : noProxy.substr(comma + 1);
    if (entry == "*") return true;
    if (entry.starts_with('.')) entry.remove_prefix(1);
    std::string pattern = bareHost(entry);
    // An empty item, as in "a,,b", names no host, yet would equal an empty host name.
    if (pattern.empty()) continue;
    if (name == pattern) return true;
    if (name.size() > pattern.size() && name.ends_with(pattern) &&
        name[name.size() - pattern.size() - 1] == '.')
      return true;
  }
  return false;
}

std::string proxyFor(const ProxyEnvironment& env, std::string_view scheme, std::string_view host) {
  // Any scheme but exactly "https" takes the http setting.
  const std::string& own = scheme == "https" ? env.httpsProxy : env.httpProxy;
  std::string proxy = own.empty() ? env.allProxy : own;
  if (proxy.empty() || bypassesProxy(env.noProxy, host)) return "";
  if (proxy.find("://") == std::string::npos) proxy = "http://" + proxy;
  return proxy;
}

}  // namespace orvak::http
