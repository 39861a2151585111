/*
 * Exercises AuthService against a local HTTP server that stands in for the platform's token
 * exchange. A test fixes the exchange's answer, starts the server, builds the service with that
 * server's URL and asks for a session token. It then compares the result or error text and,
 * depending on the test, the requests the server recorded and the console text captured around the
 * call. The table of failures starts a server for each row; the other tests share the fixture's
 * server.
 */
#include <thread>

#include <fmt/format.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "logger/logger.hpp"
#include "platform/api_error.hpp"
#include "platform/auth_service.hpp"
#include "support/gate.hpp"
#include "support/settings_guard.hpp"
#include "support/test_server.hpp"

namespace orvak::platform {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

struct Answer {
  int status;
  std::string body;
};

// Opening `slow` in the destructor releases a handler that is still waiting, even when a test
// ended early. The body runs before the members are destroyed, and `server` is declared after
// `slow`, so it goes first while the gate it may wait on still exists.
class AuthServiceTest : public ::testing::Test {
 protected:
  ~AuthServiceTest() override { slow.open(); }
  // `held`: the answer waits until the test opens `slow`.
  void serve(Answer answer, bool held = false) {
    server.get("/api/v3/authentication/cli",
               [this, answer, held](const httplib::Request&, httplib::Response& res) {
                 // The handler runs after serve() has returned, so `answer` and `held` are
                 // captured as copies.
                 if (held) slow.wait();
                 res.status = answer.status;
                 res.set_content(answer.body, "application/json");
               });
    server.start();
  }
  // The tests call serve() first, so the server is already running when its URL is read here.
  std::shared_ptr<config::Config> config(std::string token = "access-token-0123456789") {
    return std::make_shared<config::Config>(config::Config{
        token, "production", server.url() + "/api/v3", server.url() + "/cloud-builds"});
  }
  testing::SettingsGuard settings;
  testing::Gate slow;
  testing::TestServer server;
};

TEST_F(AuthServiceTest, NoAccessTokenFailsWithoutTraffic) {
  // A good answer is ready on purpose: if the empty token were sent after all, the exchange would
  // succeed and the request would be recorded.
  serve({200, R"({"sessionToken":"s"})"});
  AuthService auth(config(""), logger::consoleLogger(false));
  auto r = auth.ensureAuthenticated();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(),
            "no access token provided. Use 'orvak auth set-token --access-token YOUR_TOKEN' to "
            "save a token");
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(AuthServiceTest, FailureTable) {
  // Only 401 and 403 count as refusals; a 404 fails at once too but carries no SessionRefused. An
  // empty body leaves the message ending in "status 404: ", with its trailing space.
  struct Case {
    Answer answer;
    std::string message;
    bool refused = false;  // carries SessionRefused: no point in trying again
    int tries = 1;         // the retry policy tries 408, 429 and 5xx answers five times
  } cases[] = {
      {{200, R"({"sessionToken":""})"}, "authentication failed: no session token received"},
      {{200, R"({"other":"x"})"}, "authentication failed: no session token received"},
      {{200, ""}, "failed to parse authentication response: unexpected end of JSON input"},
      {{200, "[1]"},
       "failed to parse authentication response: json: cannot unmarshal array into value of type "
       "AuthResponse"},
      {{401, "invalid token"}, "authentication failed with status 401: invalid token", true},
      {{403, "revoked"}, "authentication failed with status 403: revoked", true},
      {{404, ""}, "authentication failed with status 404: "},
      {{500, ""}, "authentication failed with status 500: ", false, 5},
      {{503, "busy"}, "authentication failed with status 503: busy", false, 5},
      {{429, "slow down"}, "authentication failed with status 429: slow down", false, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // A new server per row starts with no recorded requests, so the count below belongs to this
    // row alone.
    testing::TestServer fresh;
    fresh.get("/api/v3/authentication/cli", [c](const httplib::Request&, httplib::Response& res) {
      res.status = c.answer.status;
      res.set_content(c.answer.body, "application/json");
    });
    fresh.start();
    RetryPolicy quick;
    // Rows with 429, 500 and 503 go through all five tries, so a short first wait keeps the table
    // quick.
    quick.firstWait = std::chrono::milliseconds(1);
    AuthService auth(std::make_shared<config::Config>(config::Config{
                         "access-token-0123456789", "production", fresh.url() + "/api/v3", ""}),
                     logger::consoleLogger(false), std::chrono::seconds(30), {}, quick);
    ::testing::internal::CaptureStdout();
    auto r = auth.ensureAuthenticated();
    std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), c.message);
    // find() gives null when the error carries no such type, so one comparison covers both kinds
    // of row.
    const auto* refused = r.error().find<SessionRefused>();
    EXPECT_EQ(refused != nullptr, c.refused);
    if (refused != nullptr) {
      EXPECT_EQ(refused->statusCode, c.answer.status);
    }
    EXPECT_EQ(r.error().find<APIError>(), nullptr);
    EXPECT_EQ(fresh.requests().size(), static_cast<size_t>(c.tries));
    std::string expected = "🔄 Validating access token\n";
    // Only retried rows print a second line. For 503 the output is the validating line followed by
    // "failed after 5 tries: status 503"; a 401 prints the validating line alone.
    if (c.tries > 1) {
      expected +=
          fmt::format("⚠️  GET /api/v3/authentication/cli failed after 5 tries: status {}\n",
                      c.answer.status);
    }
    EXPECT_EQ(out, expected);
  }
}

TEST_F(AuthServiceTest, SuccessPrintsTwoLinesAndMasksTheSessionTokenInVerboseMode) {
  // The key is spelled with a capital S and is still read, and the extra "expires" field does no
  // harm.
  serve({200, R"({"SessionToken":"session-token-abcdefghijkl","expires":1})"});
  AuthService auth(config(), logger::consoleLogger(true));
  ::testing::internal::CaptureStdout();
  auto r = auth.ensureAuthenticated();
  std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, "session-token-abcdefghijkl");
  EXPECT_THAT(out, HasSubstr("🔄 Validating access token\n"));
  EXPECT_THAT(out, HasSubstr("🌐 Debug: Authentication URL: " + server.url() +
                             "/api/v3/authentication/cli\n"));
  EXPECT_THAT(out, HasSubstr("✅ Access token validated successfully\n"));
  // The mask keeps the first eight and last four characters: "session-token-abcdefghijkl" becomes
  // "session-...ijkl".
  EXPECT_THAT(out, HasSubstr("🔑 Debug: Session token received: session-...ijkl\n"));
  EXPECT_THAT(out, Not(HasSubstr("session-token-abcdefghijkl")));
  EXPECT_THAT(out, Not(HasSubstr("access-token-0123456789")));
}

TEST_F(AuthServiceTest, AnExchangeThatDoesNotAnswerInTimeFails) {
  serve({200, R"({"sessionToken":"s"})"}, true);
  AuthService auth(config(), logger::consoleLogger(false), std::chrono::milliseconds(300));
  auto r = auth.validateToken();
  // The client has given up after 300 ms by now; opening the gate lets the handler finish before
  // the checks.
  slow.open();
  ASSERT_FALSE(r.has_value());
  EXPECT_THAT(r.error().message(),
              ::testing::StartsWith("failed to make authentication request: Get "));
}

}  // namespace
}  // namespace orvak::platform
