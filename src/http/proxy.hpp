#pragma once
// Which forward proxy a request goes through, from the variables a studio's network sets:
// https_proxy for https URLs, http_proxy for http URLs, all_proxy for either when the scheme's
// own is not set, and no_proxy, a comma-separated list of hosts reached directly ("*": all;
// "example.com" or ".example.com": that host and every host below it; an IP address: that
// address). Each name is read in lower case first, then in capitals; an empty value counts as
// unset. Both backends decide through proxyFor().

#include <string>
#include <string_view>

namespace orvak::http {

struct ProxyEnvironment {
  std::string httpsProxy;
  std::string httpProxy;
  std::string allProxy;
  std::string noProxy;

  // The variables of this process.
  static ProxyEnvironment fromProcess();
};

// The proxy URL for a request to `scheme`://`host` ("http" or "https"); empty: direct. A proxy
// given without a scheme ("proxy:3128") is read as http://.
std::string proxyFor(const ProxyEnvironment& env, std::string_view scheme, std::string_view host);

// Whether no_proxy's list names the host ("host" or "host:port"; compared without regard to
// case, the port, the brackets of an IPv6 address and a trailing dot ignored).
bool bypassesProxy(std::string_view noProxy, std::string_view host);

}  // namespace orvak::http
