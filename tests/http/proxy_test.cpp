/*
 * Checks which proxy is picked for a request and what the transport then sends to it. The first
 * test is a pure table run through proxyFor, with no network involved. The second starts a local
 * raw server as the proxy, hands its address to the transport as a setting, and compares the
 * request head the server received and the debug lines collected on the way.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "http/http_transport.hpp"
#include "http/proxy.hpp"
#include "support/loop_transport.hpp"
#include "support/raw_server.hpp"

namespace orvak::http {
namespace {

TEST(ProxyFor, TheSchemesVariableThenAllProxyUnlessNoProxyNamesTheHost) {
  struct Case {
    const char* name;
    // Filled by position: the proxy for https, the one for http, the fallback for both, then the
    // no_proxy list.
    ProxyEnvironment env;
    const char* scheme;
    // May carry a port, which a no_proxy entry without one ignores: "a.b" covers "a.b:8443", and
    // "::1" covers "[::1]:9000", brackets aside.
    const char* host;
    // Empty when no proxy applies.
    std::string proxy;
  } cases[] = {
      {"none set", {}, "https", "api.example.com", ""},
      {"https", {"http://p:1", "http://q:2", "", ""}, "https", "api.example.com", "http://p:1"},
      {"http", {"http://p:1", "http://q:2", "", ""}, "http", "api.example.com", "http://q:2"},
      {"all_proxy when the scheme's is unset",
       {"", "", "socks5://s:3", ""},
       "https",
       "a.b",
       "socks5://s:3"},
      {"the scheme's wins over all_proxy",
       {"http://p:1", "", "http://s:3", ""},
       "https",
       "a.b",
       "http://p:1"},
      {"no scheme reads as http",
       {"proxy.corp:3128", "", "", ""},
       "https",
       "a.b",
       "http://proxy.corp:3128"},
      {"no_proxy *", {"http://p:1", "", "", "*"}, "https", "a.b", ""},
      {"no_proxy the host", {"http://p:1", "", "", "a.b"}, "https", "a.b:8443", ""},
      {"no_proxy a domain covers its hosts",
       {"http://p:1", "", "", "example.com"},
       "https",
       "api.example.com",
       ""},
      {"no_proxy a leading dot",
       {"http://p:1", "", "", ".example.com"},
       "https",
       "api.example.com",
       ""},
      {"no_proxy is no suffix match of names",
       {"http://p:1", "", "", "example.com"},
       "https",
       "badexample.com",
       "http://p:1"},
      {"no_proxy in a list, blanks and case",
       {"http://p:1", "", "", "x.org , EXAMPLE.com"},
       "https",
       "Api.Example.Com",
       ""},
      {"no_proxy an address", {"", "http://p:1", "", "127.0.0.1"}, "http", "127.0.0.1:9000", ""},
      {"no_proxy an IPv6 address", {"", "http://p:1", "", "::1"}, "http", "[::1]:9000", ""},
      {"no_proxy another host",
       {"", "http://p:1", "", "127.0.0.1"},
       "http",
       "127.0.0.2",
       "http://p:1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(proxyFor(c.env, c.scheme, c.host), c.proxy);
  }
}

// A request for a proxied origin is sent to the proxy in absolute form, with the proxy's
// credentials; the answer is the proxy's.
TEST(ProxyTransport, ARequestGoesToTheProxyWithItsCredentials) {
  std::vector<bool> throughLoop = {false};  // each exchange alone, then through an exchange loop
#ifndef _WIN32
  throughLoop.push_back(true);  // (WinHTTP offers no loop)
#endif
  for (bool loop : throughLoop) {
    SCOPED_TRACE(loop ? "through a loop" : "alone");
    // Declared before the server, whose handler writes to it by reference. The handler stores the
    // head before it answers, so it is filled once roundTrip has returned the answer.
    std::string head;
    testing::RawServer proxy([&head](int fd) {
      head = testing::RawServer::readHead(fd);
      testing::RawServer::writeAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    });
    std::string lines;
    TransportOptions options;
    options.proxies = ProxyEnvironment{"", "http://user:p%40ss@" + proxy.url().substr(7), "", ""};
    options.debug = [&lines](const std::string& line) { lines += line + "\n"; };
    std::unique_ptr<HttpTransport> transport = systemTransport(options);
    if (loop) transport = std::make_unique<testing::LoopTransport>(std::move(transport));
    // Names under .invalid are reserved and never resolve, so an answer can only have come through
    // the proxy.
    HttpRequest request{"GET", "http://platform.invalid:8080/api/v3/x?y=1", {}, nullptr, {}};
    auto r = transport->roundTrip(request);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(r->body, "ok");
    EXPECT_EQ(head.substr(0, head.find("\r\n")),
              "GET http://platform.invalid:8080/api/v3/x?y=1 HTTP/1.1");
#ifndef _WIN32
    // (WinHTTP sends the credentials only in answer to the proxy's challenge.)
    EXPECT_NE(head.find("Proxy-Authorization: Basic dXNlcjpwQHNz\r\n"), std::string::npos) << head;
#endif
    // Compares the whole log: a second line, or the user and password in place of ***, would fail
    // here.
    EXPECT_EQ(lines, "Request to http://platform.invalid:8080 goes through proxy http://***@" +
                         proxy.url().substr(7) + "\n");
  }
}

}  // namespace
}  // namespace orvak::http
