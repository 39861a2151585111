/*
 * Drives BuildsService through a real Client against a local HTTP server and checks the requests
 * sent, the records read back, the error texts and the log lines. SetUp answers the session
 * exchange that precedes the first build request. A test then adds its build routes and usually
 * calls service(), which starts the server and hands the fixture's logger to the client. Routes
 * and a replaced logger therefore have to be in place before that call. Tests that need a client
 * or server per table row build their own.
 */
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "logger/logger.hpp"
#include "platform/api_error.hpp"
#include "platform/builds_service.hpp"
#include "support/client_options.hpp"
#include "support/recording_logger.hpp"
#include "support/settings_guard.hpp"
#include "support/test_server.hpp"

namespace orvak::platform {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

class BuildsServiceTest : public ::testing::Test {
 protected:
  // Without this route the build calls would fail with "authentication required" before reaching
  // their own endpoint.
  void SetUp() override {
    server.get("/api/v3/authentication/cli", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"sessionToken":"session-token-abcdefghijkl"})", "application/json");
    });
  }
  // Starts the server as a side effect, so a test calls it once, after adding its routes. The
  // value of `log` is taken at this moment; assigning `log` later would not reach the client made
  // here.
  BuildsService service() {
    server.start();
    auto cfg = std::make_shared<config::Config>(
        config::Config{"access-token-0123456789", "production", server.url() + "/api/v3", ""});
    return BuildsService(std::make_shared<Client>(cfg, log, testing::quickRetries()));
  }
  std::shared_ptr<logger::Logger> log = logger::consoleLogger(false);
  testing::SettingsGuard settings;
  testing::TestServer server;
};

TEST_F(BuildsServiceTest, UploadPostsTheRecordAndReadsTheBuildID) {
  server.post("/api/v3/korrin-server/game-builds",
              [](const httplib::Request&, httplib::Response& res) {
                res.status = 201;
                res.set_content(R"({"buildId":"b-0123456789"})", "application/json");
              });
  auto svc = service();
  // The three values fill gameVersionId, basePath and execPath in that order, as the body checked
  // below shows.
  builds::UploadRequest req{"g", "Windows", "game.exe"};
  req.buildType = "major";
  ::testing::internal::CaptureStdout();
  auto r = svc.upload(req);
  std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(r->buildID, "b-0123456789");
  // The body is compared as text, so the order of the keys and the absence of spaces are fixed
  // along with the values.
  EXPECT_EQ(
      server.requestsTo("/api/v3/korrin-server/game-builds").at(0).body,
      R"({"gameVersionId":"g","basePath":"Windows","execPath":"game.exe","buildType":"major"})");
  // The whole output is compared, including the info lines without text, one before the exchange
  // and two after it. A line added or moved in the upload path breaks this check.
  EXPECT_EQ(
      out,
      "ℹ️  \n🔄 Validating access token\n✅ Access token validated successfully\nℹ️  "
      "\nℹ️  \n");
}

// The service, its client and the session exchange speak only through the logger they are
// handed, which decides what shows: nothing reaches the console on its own.
TEST_F(BuildsServiceTest, EveryLineGoesToTheLoggerItIsHanded) {
  server.get("/api/v3/korrin-server/game-builds/g/b1",
             [](const httplib::Request&, httplib::Response& res) {
               res.set_content(R"({"id":"b1","status":"ready"})", "application/json");
             });
  // service() is not used here because each row needs a client with its own logger, while the
  // server is started just once.
  server.start();
  auto cfg = std::make_shared<config::Config>(
      config::Config{"access-token-0123456789", "production", server.url() + "/api/v3", ""});
  const std::string get = server.url() + "/api/v3/korrin-server/game-builds/g/b1";
  // The two switches act separately. Quiet drops the two progress lines, and verbose adds the
  // debug lines, so with both set only the debug lines remain. With quiet alone nothing is left.
  struct Case {
    bool verbose, quiet;
    std::vector<std::string> lines;
  } cases[] = {
      {false, false, {"🔄 Validating access token", "✅ Access token validated successfully"}},
      {false, true, {}},
      {true,
       true,
       {"🌐 Debug: Authentication URL: " + server.url() + "/api/v3/authentication/cli",
        "🔧 Debug: Authentication response status: 200",
        "🔑 Debug: Session token received: session-...ijkl",
        "🌐 Debug: Making GET request to: " + get, "🔑 Debug: Authorization: Bearer session-...ijkl",
        "🔧 Debug: Sending request...", "🔧 Debug: Response status: 200",
        "🔧 Debug: handleResponse: status=200 content-type=application/json target=the build",
        "🔧 Debug: Successfully parsed response"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "verbose " << c.verbose << ", quiet " << c.quiet);
    auto recording = std::make_shared<testing::RecordingLogger>(c.verbose, c.quiet);
    // A new client per row has no session yet, so each row goes through the exchange and produces
    // its lines again. With a shared client, rows after the first would lack them.
    BuildsService svc(std::make_shared<Client>(cfg, recording));
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    auto build = svc.get("g", "b1");
    // Both console streams must stay empty even in the verbose row: text found here would have
    // gone around the logger.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    ASSERT_TRUE(build.has_value()) << build.error().message();
    // Compares the full list, so a missing, extra or reordered line fails the row.
    EXPECT_EQ(recording->lines(), c.lines);
  }
}

TEST_F(BuildsServiceTest, UploadAnswers) {
  // The first row answers 200 with "id" in place of "buildId": the upload still succeeds, and the
  // build ID is left empty rather than reported as an error.
  struct Case {
    int status;
    std::string body;
    std::string buildID;
    std::string error;
  } cases[] = {
      {200, R"({"id":"x"})", "", ""},
      {400, R"({"message":"bad"})", "",
       R"(failed to process upload response: API request failed with status 400: {"message":"bad"})"},
  };
  for (const auto& c : cases) {
    testing::TestServer fresh;
    fresh.get("/api/v3/authentication/cli", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"sessionToken":"s"})", "application/json");
    });
    fresh.post("/api/v3/korrin-server/game-builds",
               [c](const httplib::Request&, httplib::Response& res) {
                 res.status = c.status;
                 res.set_content(c.body, "application/json");
               });
    fresh.start();
    BuildsService svc(std::make_shared<Client>(std::make_shared<config::Config>(config::Config{
                                                   "t", "production", fresh.url() + "/api/v3", ""}),
                                               logger::consoleLogger(false),
                                               testing::quickRetries()));
    ::testing::internal::CaptureStdout();
    // Console output is captured only to keep it out of the test log; the text is thrown away.
    auto r = svc.upload({"g", "b", "e"});
    ::testing::internal::GetCapturedStdout();
    if (c.error.empty()) {
      ASSERT_TRUE(r.has_value());
      EXPECT_EQ(r->buildID, c.buildID);
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().message(), c.error);
      // The operation's prefix wraps the error without hiding it: the APIError underneath can
      // still be found by type.
      EXPECT_NE(r.error().find<APIError>(), nullptr);
    }
  }
}

TEST_F(BuildsServiceTest, ListGetAndAssign) {
  // createdAt comes as a number and updatedAt as text in the same record, to show that both forms
  // are accepted and kept as they came.
  server.get("/api/v3/korrin-server/game-builds/g", [](const httplib::Request&,
                                                       httplib::Response& res) {
    res.set_content(
        R"({"data":[{"id":"b1","createdAt":1709647629000,"updatedAt":"2024-03-05T14:07:09Z"}],"total":1})",
        "application/json");
  });
  // A 200 answer with no body at all, which get() has to turn into an empty record and not into a
  // decoding error.
  server.get("/api/v3/korrin-server/game-builds/g/empty",
             [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
  server.get("/api/v3/korrin-server/game-builds/g/gone",
             [](const httplib::Request&, httplib::Response& res) {
               res.status = 404;
               res.set_content("not found", "text/plain");
             });
  server.post("/api/v3/korrin-server/game-builds/deploy-build-to-env",
              [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
  auto svc = service();
  ::testing::internal::CaptureStdout();

  auto list = svc.list({"g", "createdAt", "desc"});
  ASSERT_TRUE(list.has_value());
  EXPECT_EQ(list->total.str(), "1");
  ASSERT_EQ(list->data.size(), 1u);
  // The timestamp keeps its JSON type, so it is read back as a double here and as a string on the
  // next line.
  EXPECT_EQ(list->data[0].createdAt->get<double>(), 1709647629000.0);
  EXPECT_EQ(list->data[0].updatedAt->get<std::string>(), "2024-03-05T14:07:09Z");
  // back() is the latest request, which is the list call itself, since the session exchange came
  // before it.
  EXPECT_EQ(server.requests().back().target,
            "/api/v3/korrin-server/game-builds/g?sortBy=createdAt&sortOrder=desc");
  // With an empty sort field the order is dropped as well: "desc" is given, yet the target has no
  // query string.
  ASSERT_TRUE(svc.list({"g", "", "desc"}).has_value());
  EXPECT_EQ(server.requests().back().target, "/api/v3/korrin-server/game-builds/g");

  auto empty = svc.get("g", "empty");
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->id.empty());
  EXPECT_FALSE(empty->createdAt.has_value());

  // A plain-text 404 body is carried into the message unchanged, after the prefix naming the
  // operation.
  auto gone = svc.get("g", "gone");
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone.error().message(),
            "failed to process get response: API request failed with status 404: not found");

  ASSERT_TRUE(svc.assign({"g", "b1", ""}).has_value());
  // An empty environment ID is still written as "envId":"" and not left out of the body.
  EXPECT_EQ(server.requests().back().body, R"({"gameVersionId":"g","buildId":"b1","envId":""})");
  ::testing::internal::GetCapturedStdout();
}

TEST_F(BuildsServiceTest, RequestFailuresAreWrappedPerOperation) {
  auto svc = service();
  // Stopped only after service() has started it and taken its URL. The client has no session yet,
  // so the exchange is the first thing to fail, and the get and list messages show "authentication
  // required" inside the operation's prefix.
  server.stop();  // nothing answers any more
  ::testing::internal::CaptureStdout();
  EXPECT_THAT(svc.get("g", "b").error().message(),
              StartsWith("get request failed: authentication required: "));
  EXPECT_THAT(svc.list({"g"}).error().message(),
              StartsWith("list request failed: authentication required: "));
  EXPECT_THAT(svc.assign({"g", "b", "e"}).error().message(), StartsWith("assign request failed: "));
  // An empty upload record is enough, because the failure checked here comes from sending the
  // request.
  EXPECT_THAT(svc.upload({}).error().message(), StartsWith("upload request failed: "));
  ::testing::internal::GetCapturedStdout();
}

// Verbose lines name what an answer is read as and list its header fields as HTTP writes them.
TEST_F(BuildsServiceTest, VerboseLinesSayWhatEachAnswerIsReadAs) {
  server.post("/api/v3/korrin-server/game-builds",
              [](const httplib::Request&, httplib::Response& res) {
                res.status = 201;
                // A header beyond the usual ones, so the verbose output can be checked for
                // "X-Request-Id: r-1" written as a plain field.
                res.set_header("X-Request-Id", "r-1");
                res.set_content(R"({"buildId":"b-0123456789"})", "application/json");
              });
  server.get("/api/v3/korrin-server/game-builds/g",
             [](const httplib::Request&, httplib::Response& res) {
               res.set_content(R"({"data":[],"total":0})", "application/json");
             });
  // Neither a body nor a content type is set, hence the blank after "content-type=" in the
  // expected line.
  server.get("/api/v3/korrin-server/game-builds/g/b1",
             [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
  server.post("/api/v3/korrin-server/game-builds/deploy-build-to-env",
              [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
  // Has to come before service(), which passes the current logger to the client.
  log = logger::consoleLogger(true);
  auto svc = service();
  // `lines` holds fragments that must appear somewhere in the output; their order is not checked,
  // and other lines may stand between them.
  struct Case {
    const char* name;
    std::function<bool()> call;
    std::vector<std::string> lines;
  } cases[] = {
      {"upload",
       [&svc] {
         return svc.upload({"g", "Windows", "game.exe"}).has_value();
       },
       {"🔧 Debug: handleResponse: status=201 content-type=application/json target=the new "
        "build\n",
        "🔧 Debug: Response type: the new build\n", "🔧 Debug: Response: build ID b-0123456789\n",
        "X-Request-Id: r-1", "Content-Type: application/json"}},
      {"list",
       [&svc] { return svc.list({"g"}).has_value(); },
       {"🔧 Debug: handleResponse: status=200 content-type=application/json target=the game's "
        "builds\n"}},
      {"get",
       [&svc] { return svc.get("g", "b1").has_value(); },
       {"🔧 Debug: handleResponse: status=200 content-type= target=the build\n",
        "🔧 Debug: No response body to decode (target=false, bodyLen=0)\n"}},
      {"assign",
       [&svc] {
         // assign() reads no record, so its lines say "target=nothing" and then "target=true",
         // while get() has a record and shows "target=false". The flag is true when there is no
         // target to decode into.
         return svc.assign({"g", "b1", "e"}).has_value();
       },
       {"🔧 Debug: handleResponse: status=204 content-type= target=nothing\n",
        "🔧 Debug: No response body to decode (target=true, bodyLen=0)\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::testing::internal::CaptureStdout();
    // The result is stored so that the capture ends before the assertion; on failure the captured
    // text is then printed with it.
    bool ok = c.call();
    std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ok) << out;
    for (const auto& line : c.lines) EXPECT_THAT(out, HasSubstr(line));
    // None of these fragments may appear: the lines should name a record in words, such as "the
    // build", and show headers as "Name: value", not as a dump of types and containers.
    for (const char* runtimeText : {"*builds.", "<nil>", "map[", ":["})
      EXPECT_THAT(out, Not(HasSubstr(runtimeText)));
  }
}

}  // namespace
}  // namespace orvak::platform
