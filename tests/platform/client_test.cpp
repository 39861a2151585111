/*
 * Tests Client, the layer that swaps the access token for a session token, builds requests and
 * turns HTTP answers into records or errors, along with the transport beneath it and the parsing
 * of session tokens. The fixture's server plays the exchange, counts each try and can fail a
 * chosen number of them. Tests add routes, call start(), and then call client(), which uses the
 * logger set at that time. Raw socket servers stand in where an answer has to be broken or late,
 * and a few tests call handleResponse, the transport or the token parser directly.
 */
#include <atomic>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "builds/records.hpp"
#include "logger/logger.hpp"
#include "platform/api_error.hpp"
#include "platform/client.hpp"
#include "support/client_options.hpp"
#include "support/gate.hpp"
#include "support/raw_server.hpp"
#include "support/settings_guard.hpp"
#include "support/test_server.hpp"

namespace orvak::platform {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::TestServer;

// The two tokens differ so that a test can tell which one a request carried: the access token
// belongs on the exchange, the session token on the calls after it.
const std::string kAccessToken = "access-token-0123456789";
const std::string kSessionToken = "session-token-abcdefghijkl";

// Routes have to be added before start(), and `log` replaced before client() is called.
class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server.get(
        "/api/v3/authentication/cli", [this](const httplib::Request& req, httplib::Response& res) {
          // Counted before anything is checked, so failed tries are included in the total.
          ++exchanges;
          // The first `failExchanges` tries get a 503, which the retry policy tries again; after
          // that the exchange works normally.
          if (failExchanges > 0) {
            --failExchanges;
            res.status = 503;
            res.set_content("try later", "text/plain");
            return;
          }
          // An exchange sent with another token gets a 401, so a test whose calls succeed has also
          // shown that the access token was sent in the expected form.
          if (req.get_header_value("Authorization") != "Bearer " + kAccessToken) {
            res.status = 401;
            return;
          }
          res.set_content(R"({"sessionToken":")" + kSessionToken + R"("})", "application/json");
        });
  }
  void start() { server.start(); }
  std::shared_ptr<Client> client(ClientOptions options = testing::quickRetries()) {
    auto cfg = std::make_shared<config::Config>(config::Config{
        kAccessToken, "production", server.url() + "/api/v3", server.url() + "/cloud-builds"});
    return std::make_shared<Client>(cfg, log, options);
  }
  std::shared_ptr<logger::Logger> log = logger::consoleLogger(false);

  testing::SettingsGuard settings;
  TestServer server;
  // Atomic because the server's handler threads raise it while the test thread reads it.
  std::atomic<int> exchanges{0};
  // Set by a test before start(); afterwards only the exchange handler counts it down.
  int failExchanges = 0;
};

TEST_F(ClientTest, SendsTheFixedHeadersAndExchangesTheTokenOnce) {
  server.get(R"(/api/v3/korrin-server/game-builds/.*)",
             [](const httplib::Request&, httplib::Response& res) {
               res.set_content(R"({"data":[],"total":0})", "application/json");
             });
  start();
  auto c = client();
  // Two calls through one client: the first brings the exchange with it, the second reuses the
  // session token.
  ASSERT_TRUE(c->makeRequest("GET", "/game-builds/g1").has_value());
  ASSERT_TRUE(c->makeRequest("GET", "/game-builds/g2").has_value());
  EXPECT_EQ(exchanges, 1);

  auto reqs = server.requests();
  // One exchange plus two calls; the exchange comes first because the calls need its token.
  ASSERT_EQ(reqs.size(), 3u);
  const auto& exchange = reqs[0];
  EXPECT_EQ(exchange.target, "/api/v3/authentication/cli");
  EXPECT_EQ(exchange.header("Authorization"), "Bearer " + kAccessToken);
  EXPECT_EQ(exchange.header("User-Agent"), "OrvakCLI/0.1.0");
  EXPECT_FALSE(exchange.hasHeader("Content-Type"));

  const auto& get = reqs[1];
  EXPECT_EQ(get.method, "GET");
  EXPECT_EQ(get.target, "/api/v3/korrin-server/game-builds/g1");
  // Sent even on a GET without a body, unlike on the exchange above.
  EXPECT_EQ(get.header("Content-Type"), "application/json");
  EXPECT_EQ(get.header("Authorization"), "Bearer " + kSessionToken);
  EXPECT_EQ(get.header("User-Agent"), "OrvakCLI/0.1.0");
  // Nothing beyond the named headers and what HTTP/1.1 needs.
  std::vector<std::string> allowed = {"Host",        "Content-Type", "Authorization", "User-Agent",
                                      "REMOTE_ADDR", "REMOTE_PORT",  "LOCAL_ADDR",    "LOCAL_PORT"};
#ifdef _WIN32
  allowed.push_back("Connection");  // WinHTTP always says "Keep-Alive"
#endif
  // The REMOTE_ and LOCAL_ names in the list are not sent by the client: httplib adds them to a
  // request's headers on the receiving side.
  for (const auto& [name, value] : get.headers) {
    EXPECT_THAT(allowed, ::testing::Contains(name)) << name << ": " << value;
  }
}

TEST_F(ClientTest, AFailedExchangeIsTriedAgainOnTheNextRequest) {
  failExchanges = 5;  // every try of the first request's exchange
  server.put("/cloud-builds/upload-done/b",
             [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
  start();
  auto c = client();
  // All five tries are used up by this call's exchange, so the PUT itself is never sent.
  auto first = c->makeCloudBuildsRequest("PUT", "/upload-done/b");
  ASSERT_FALSE(first.has_value());
  EXPECT_EQ(first.error().message(),
            "authentication required: authentication failed with status 503: try later");
  EXPECT_EQ(first.error().find<APIError>(), nullptr);  // not an HTTP answer of the call itself
  // The same client is used again: a failed exchange must not be remembered as the final result.
  auto second = c->makeCloudBuildsRequest("PUT", "/upload-done/b");
  ASSERT_TRUE(second.has_value()) << second.error().message();
  EXPECT_EQ(second->status, 200);
  // Five failed tries from the first call and one successful exchange from the second.
  EXPECT_EQ(exchanges, 6);
  auto put = server.requestsTo("/cloud-builds/upload-done/b");
  ASSERT_EQ(put.size(), 1u);
  EXPECT_EQ(put[0].header("Content-Length"), "0");  // a PUT without body still says so
}

TEST_F(ClientTest, QueryParametersAreSortedAndFormEncoded) {
  // Accepts any path, so each target can be checked without a route of its own. The exchange route
  // was added earlier in SetUp and still answers first, as httplib takes the first route that
  // matches.
  server.get(R"(/.*)", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
  start();
  auto c = client();
  // A parameter given in `query` replaces one of the same name already in the endpoint: sortBy=old
  // becomes sortBy=new while keep=1 stays. In the last row the space turns into "+", so a real "+"
  // has to be written as %2B, with "/" as %2F and "&" as %26.
  struct Case {
    std::string endpoint;
    QueryParams query;
    std::string target;
  } cases[] = {
      {"/game-builds/g",
       {{"sortOrder", "desc"}, {"sortBy", "createdAt"}},
       "/api/v3/korrin-server/game-builds/g?sortBy=createdAt&sortOrder=desc"},
      {"/game-builds/g", {}, "/api/v3/korrin-server/game-builds/g"},
      {"/x?keep=1&sortBy=old", {{"sortBy", "new"}}, "/api/v3/korrin-server/x?keep=1&sortBy=new"},
      {"/x",
       {{"metadata[relativePath]", "My Game/a&b+c.pak"}},
       "/api/v3/korrin-server/x?metadata%5BrelativePath%5D=My+Game%2Fa%26b%2Bc.pak"},
  };
  for (const auto& c2 : cases) {
    auto r = c->makeRequest("GET", c2.endpoint, nullptr, &c2.query);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(server.requests().back().target, c2.target);
  }
}

TEST_F(ClientTest, BodiesCarryTheirExactLength) {
  server.post("/cloud-builds/register-build-files",
              [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
  start();
  // OrderedJson keeps the order of insertion, which lets the body be compared as text below.
  util::OrderedJson body = {{"buildId", "b-0123456789"}, {"files", util::OrderedJson::array()}};
  auto r = client()->makeCloudBuildsRequest("POST", "/register-build-files", &body);
  ASSERT_TRUE(r.has_value());
  auto req = server.requestsTo("/cloud-builds/register-build-files").at(0);
  EXPECT_EQ(req.body, R"({"buildId":"b-0123456789","files":[]})");
  // The body is 37 bytes long, so the header must say "37".
  EXPECT_EQ(req.header("Content-Length"), std::to_string(req.body.size()));
  // With an exact length there is no chunked encoding. The headers checked after it are ones HTTP
  // libraries tend to add by themselves, and they must stay out as well.
  EXPECT_FALSE(req.hasHeader("Transfer-Encoding"));
  EXPECT_FALSE(req.hasHeader("Expect"));
  EXPECT_FALSE(req.hasHeader("Accept"));
  EXPECT_FALSE(req.hasHeader("Accept-Encoding"));
}

TEST_F(ClientTest, HandleResponseByStatus) {
  // Covers the key in another letter case ("BUILDID" is read), a nested buildId (not read, so the
  // ID stays empty), an empty body (success with or without a target) and bodies of the wrong
  // kind. The 302 row shows that a redirect status is reported as an error too.
  struct Case {
    int status;
    std::string body;
    bool withTarget;
    std::string error;    // empty: success
    std::string buildID;  // decoded value on success
  } cases[] = {
      {201, R"({"buildId":"b-1"})", true, "", "b-1"},
      {200, R"({"BUILDID":"b-2"})", true, "", "b-2"},
      {200, R"({"data":{"buildId":"nested"}})", true, "", ""},
      {200, "", true, "", ""},
      {204, "", false, "", ""},
      {200, "not json", true, "failed to decode response: ", ""},
      {200, R"(["a"])", true,
       "failed to decode response: json: cannot unmarshal array into value of type UploadResponse",
       ""},
      {302, "moved", true, "API request failed with status 302: moved", ""},
      {404, "build not here", true, "API request failed with status 404: build not here", ""},
      {500, "", false, "API request failed with status 500: ", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    // Built by hand, so no server is involved; the last field is the body read error, absent here.
    http::HttpResponse response{c.status, {}, c.body, std::nullopt};
    builds::UploadResponse record;
    // The target writes into `record`, which therefore has to outlive the handleResponse call.
    auto target = decodeInto(record, "*builds.UploadResponse");
    auto s = handleResponse(response, c.withTarget ? &target : nullptr, *log);
    if (c.error.empty()) {
      ASSERT_TRUE(s.has_value()) << s.error().message();
      EXPECT_EQ(record.buildID, c.buildID);
    } else {
      ASSERT_FALSE(s.has_value());
      EXPECT_THAT(s.error().message(), ::testing::StartsWith(c.error));
      // From 300 upwards the error carries an APIError. Rows with a 2xx status fail in decoding
      // instead, so they are left out here.
      if (c.status >= 300) {
        // Wraps the error twice, as callers higher up do, to check that status and body can still
        // be reached through both layers.
        auto wrapped = util::errorf("outer: {}",
                                    util::errorf("failed to process get response: {}", s.error()));
        ASSERT_NE(wrapped.find<APIError>(), nullptr);
        EXPECT_EQ(wrapped.find<APIError>()->statusCode, c.status);
        EXPECT_EQ(wrapped.find<APIError>()->body, c.body);
      }
    }
  }
}

TEST_F(ClientTest, DroppedConnectionsAndSlowAnswersAreTransportFailures) {
  // The fixture's server only handles the exchange here; the calls under test go to the raw
  // servers through the cloud-builds URL.
  start();
  testing::RawServer dropper(
      [](int fd) { testing::RawServer::readHead(fd); });  // closes without answering
  testing::Gate slow;  // opened once the client gave up on the staller
  // Declared after the gate, so it is destroyed first and its handler never waits on a gate that
  // is gone.
  testing::RawServer staller([&slow](int fd) {
    testing::RawServer::readHead(fd);
    slow.wait();
  });
  // Announces 100 bytes but sends only the 8 of {"data": before the connection closes, so the
  // status line and headers arrive and the body stays short.
  testing::RawServer halfBody([](int fd) {
    testing::RawServer::readHead(fd);
    testing::RawServer::writeAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"data\":");
  });
  for (auto* raw : {&dropper, &staller, &halfBody}) {
    auto cfg = std::make_shared<config::Config>(
        config::Config{kAccessToken, "production", server.url() + "/api/v3", raw->url()});
    ClientOptions options = testing::singleTry();
    // Applies to all three servers, but only the staller should reach it.
    options.timeout = std::chrono::milliseconds(250);
    Client c(cfg, log, options);
    auto r = c.makeCloudBuildsRequest("GET", "/s3/params");
    // Opened right after the call and before the assertions, so a failing check cannot leave the
    // staller's handler waiting.
    if (raw == &staller) slow.open();
    // Once the headers are in, makeRequest reports success and keeps the read failure in
    // bodyError. handleResponse then turns it into an error, so a caller that skips handleResponse
    // has to look at bodyError itself.
    if (raw == &halfBody) {
      ASSERT_TRUE(r.has_value());
      ASSERT_TRUE(r->bodyError.has_value());
      builds::ListResponse list;
      auto target = decodeInto(list, "*builds.ListResponse");
      auto s = handleResponse(*r, &target, *log);
      ASSERT_FALSE(s.has_value());
      EXPECT_THAT(s.error().message(), ::testing::StartsWith("failed to read response body: "));
      continue;
    }
    ASSERT_FALSE(r.has_value());
    EXPECT_THAT(r.error().message(), ::testing::StartsWith("failed to make request: Get \"" +
                                                           raw->url() + "/s3/params\": "));
    // The cause stays reachable by type under the message, which lets callers tell a timeout from
    // other connection failures.
    ASSERT_NE(r.error().find<http::TransportFailure>(), nullptr);
    if (raw == &staller) {
      EXPECT_EQ(r.error().find<http::TransportFailure>()->kind,
                http::TransportFailure::Kind::Timeout);
    }
  }
}

TEST_F(ClientTest, ManyThreadsShareOneClientAndItsConnections) {
  // Echoes the filename in the URL: a request for 307 gets "u307", so each thread can tell its own
  // answer from another's.
  server.get("/cloud-builds/s3/params", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(R"({"method":"PUT","url":"u)" + req.get_param_value("filename") + R"("})",
                    "application/json");
  });
  start();
  auto c = client();
  ASSERT_TRUE(c->makeCloudBuildsRequest("GET", "/s3/params")
                  .has_value());  // the session token is set first
  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  // 32 threads make 10 calls each. t * 100 + i is different for each call because i stays below
  // 100: thread 3, call 7 gives 307.
  for (int t = 0; t < 32; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        QueryParams q{{"filename", std::to_string(t * 100 + i)}};
        auto r = c->makeCloudBuildsRequest("GET", "/s3/params", nullptr, &q);
        // A failed call is simply not counted, and the total after the joins reveals it.
        if (!r) continue;
        std::map<std::string, std::string> fields;
        util::FieldDecoder d("map");
        std::string url;
        // Registers where "url" goes; the variable is filled only when decode() runs below.
        d.text("url", &url);
        auto doc = util::parseJson(r->body);
        // Counts a call only if its body parsed, decoded and carried this call's own number, so
        // answers mixed up between connections would show as a lower total.
        if (doc && d.decode(*doc) && url == "u" + std::to_string(t * 100 + i)) ++ok;
      }
    });
  }
  // All threads must be finished before the totals are compared.
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok, 320);
  EXPECT_EQ(exchanges, 1);
  // Connections are reused, not one per request (321). How many are made depends on timing: the
  // pool keeps at most 10 idle ones per host by default, so when more threads finish an exchange at
  // once it closes the others, and the next exchanges connect again (35 to 39 were seen under
  // ASan).
  EXPECT_LT(server.connectionCount(), 320u / 2);
}

TEST_F(ClientTest, VerboseLinesMaskTokensAndSignatures) {
  // Replaced before client() is called below, since that is when the client receives its logger.
  log = logger::consoleLogger(true);
  server.get(R"(/cloud-builds/.*)",
             [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
  start();
  ::testing::internal::CaptureStdout();
  // The signature travels as a query parameter, so it would show up wherever the request's URL is
  // logged.
  QueryParams q{{"X-Amz-Signature", "deadbeefcafe"}};
  ASSERT_TRUE(client()->makeCloudBuildsRequest("GET", "/s3/x", nullptr, &q).has_value());
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_THAT(out, HasSubstr("🔑 Debug: Authorization: Bearer session-...ijkl\n"));
  // The signature is hidden completely, while the session token keeps its first eight and last
  // four characters.
  EXPECT_THAT(out, HasSubstr("X-Amz-Signature=***"));
  EXPECT_THAT(out, Not(HasSubstr(kSessionToken)));
  EXPECT_THAT(out, Not(HasSubstr(kAccessToken)));
  EXPECT_THAT(out, Not(HasSubstr("deadbeefcafe")));
}

TEST_F(ClientTest, UnusableURLsAndMethods) {
  start();
  // The API URL works, so the exchange can succeed; only the cloud-builds base has a host with a
  // space in it.
  auto cfg = std::make_shared<config::Config>(
      config::Config{kAccessToken, "production", server.url() + "/api/v3", "http://bad host"});
  Client c(cfg, log);
  QueryParams q{{"a", "b"}};
  auto r = c.makeCloudBuildsRequest("GET", "/x", nullptr, &q);
  ASSERT_FALSE(r.has_value());
  EXPECT_THAT(r.error().message(), ::testing::StartsWith("failed to parse base URL: parse "));
  // This call has no query parameters and the same bad base URL, yet the error is about the
  // method: here the method is checked before the URL.
  auto m = c.makeCloudBuildsRequest("BAD METHOD", "/x");
  ASSERT_FALSE(m.has_value());
  EXPECT_EQ(m.error().message(),
            "failed to create request: net/http: invalid method \"BAD METHOD\"");
}

// A header value with a line break could add headers of its own: the transport refuses the
// request, and the server receives nothing.
TEST_F(ClientTest, TheTransportNeverSendsAHeaderWithAControlCharacter) {
  start();
  // Used without a Client, so the check is shown to belong to the transport and to hold for
  // whoever sets the header.
  auto transport = http::systemTransport({});
  // Covers CR LF, a lone LF, NUL and DEL. The length of 3 is needed because a plain literal would
  // be cut at the NUL and leave just "x".
  const std::vector<std::string> values = {
      "Bearer x\r\nX-Injected: yes", "Bearer x\nX-Injected: yes", std::string("x\0y", 3), "x\x7f"};
  for (const std::string& value : values) {
    http::HttpRequest request{
        "GET", server.url() + "/api/v3/authentication/cli", {}, nullptr, std::nullopt};
    request.setHeader("Authorization", value);
    auto r = transport->roundTrip(request);
    ASSERT_FALSE(r.has_value());
    // The message names the header but does not repeat its value, which may hold a token.
    EXPECT_EQ(r.error().message(),
              "Get \"" + server.url() +
                  "/api/v3/authentication/cli\": invalid header field value for \"Authorization\"");
  }
  // A tab is the control character that header values may contain, so this request has to go
  // through.
  http::HttpRequest tab{
      "GET", server.url() + "/api/v3/authentication/cli", {}, nullptr, std::nullopt};
  tab.setHeader("X-Note", "a\tb");
  // It carries no Authorization header, so the server answers 401; for the transport any complete
  // answer is a success.
  EXPECT_TRUE(transport->roundTrip(tab).has_value());
  // The one recorded request is the tab request; none of the four refused ones got as far as the
  // server.
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_FALSE(server.requests()[0].hasHeader("X-Injected"));
}

// A session token that would break the header it goes into is refused where it arrives.
TEST(SessionTokenFromAnswer, RefusesControlCharacters) {
  EXPECT_EQ(*sessionTokenFromAnswer(R"({"sessionToken":"sess_0123456789"})"), "sess_0123456789");
  // These are raw strings, so the escapes reach the JSON parser intact and only become CR LF, NUL,
  // ESC and DEL when decoded. The check therefore has to look at the decoded token, not at the
  // text of the answer.
  for (const char* body :
       {R"({"sessionToken":"sess\r\nX-Injected: yes"})", R"({"sessionToken":"sess\u0000x"})",
        R"({"sessionToken":"sess\u001bx"})", R"({"sessionToken":"sess\u007fx"})"}) {
    auto token = sessionTokenFromAnswer(body);
    ASSERT_FALSE(token.has_value()) << body;
    EXPECT_EQ(token.error().message(), "the platform answered an invalid session token");
  }
}

}  // namespace
}  // namespace orvak::platform
