// `--output json` of the read commands and `builds assign`: standard output holds exactly one
// JSON document when the command ends, whatever the outcome; every other line goes to standard
// error.
#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/cli_fixture.hpp"
#include "support/fake_cloud.hpp"
#include "util/json_decode.hpp"

namespace orvak::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class JsonOutputTest : public CliTest {
 protected:
  void SetUp() override { cloud.start(); }
  RunResult cmd(const std::vector<std::string>& args, bool token = true) {
    return cmdAgainst(cloud, args, token);
  }
  RunResult cmdAgainst(FakeCloud& platform, const std::vector<std::string>& args,
                       bool token = true) {
    std::map<std::string, std::string> e{
        {"ORVAK_API_BASE_URL", platform.server.url() + "/api/v3"},
        {"ORVAK_CLOUD_BUILDS_URL", platform.server.url() + "/cloud-builds"},
        {"TZ", "UTC"}};
    if (token) e["ACCESS_TOKEN"] = FakeCloud::kAccessToken;
    e.insert(extraEnv.begin(), extraEnv.end());
    return run(args, e);
  }
  std::map<std::string, std::string> extraEnv;
  FakeCloud cloud;
};

// The whole of standard output must parse as one JSON value.
util::OrderedJson oneDocument(const RunResult& r) {
  auto doc = util::parseJson(r.out);
  EXPECT_TRUE(doc.has_value()) << "standard output is not one JSON document:\n" << r.out;
  return doc ? *doc : util::OrderedJson();
}

util::OrderedJson jsonOf(const std::string& text) {
  return *util::parseJson(text);
}

const std::string kJsonListBody =
    R"({"total":2,"data":[{"id":"b1","status":"ready","sdkVersion":"4.1","region":"eu","createdAt":1709647629000},)"
    R"({"id":"b2","gameVersionId":"other","status":"pending","files":{"count":3}}]})";

// A build's members as every document writes them: all of them, null where the platform sent
// nothing, with the given ones (JSON text of an object) set.
std::string buildMembers(const std::string& given) {
  const util::OrderedJson set = *util::parseJson(given);
  util::OrderedJson doc = util::OrderedJson::object();
  for (const char* key : {"buildId", "gameId", "status", "buildVersion", "gameVersion",
                          "sdkVersion", "runtimeEnvironment", "changesDescription", "basePath",
                          "execPath", "createdAt", "updatedAt"}) {
    doc[key] = set.contains(key) ? set[key] : util::OrderedJson();
    const std::string raw = std::string(key) + "Raw";
    if (set.contains(raw)) doc[raw] = set[raw];
  }
  std::string text = doc.dump();
  return text.substr(1, text.size() - 2);  // without the braces, to be put into a document
}

// The build FakeCloud answers for b1: its times as a number and as RFC 3339 text.
std::string fakeBuild(const std::string& status) {
  return buildMembers(R"({"buildId":"b1","gameId":"g","status":")" + status +
                      R"(","createdAt":"2024-03-05T14:07:09.000Z","createdAtRaw":1709647629000,)"
                      R"("updatedAt":"2024-03-05T14:07:09Z"})");
}

TEST_F(JsonOutputTest, EveryCommandEndsWithOneDocument) {
  struct Case {
    std::string name;
    std::function<void(FakeCloud&)> platform;
    std::vector<std::string> args;
    int exitCode;
    std::string document;  // JSON text of the whole expected document
  } cases[] = {
      {"list: the builds under the same keys as everywhere, and the total",
       [](FakeCloud& c) { c.listBody = kJsonListBody; },
       {"builds", "list", "--game-id", "g"},
       0,
       R"({"schemaVersion":1,"gameId":"g","builds":[{)" +
           buildMembers(R"({"buildId":"b1","gameId":"g","status":"ready","sdkVersion":"4.1",)"
                        R"("createdAt":"2024-03-05T14:07:09.000Z","createdAtRaw":1709647629000})") +
           "},{" + buildMembers(R"({"buildId":"b2","gameId":"other","status":"pending"})") +
           R"(}],"total":2})"},
      {"list of a game without builds",
       [](FakeCloud& c) { c.listBody = R"({"data":[],"total":0})"; },
       {"builds", "list", "--game-id", "g", "--verbose"},
       0,
       R"({"schemaVersion":1,"gameId":"g","builds":[],"total":0})"},
      {"list: a total above 2^63 stays exact",
       [](FakeCloud& c) { c.listBody = R"({"data":[],"total":18446744073709551615})"; },
       {"builds", "list", "--game-id", "g"},
       0,
       R"({"schemaVersion":1,"gameId":"g","builds":[],"total":18446744073709551615})"},
      {"list: a negative total is kept as its text",
       [](FakeCloud& c) { c.listBody = R"({"data":[],"total":-1})"; },
       {"builds", "list", "--game-id", "g"},
       0,
       R"({"schemaVersion":1,"gameId":"g","builds":[],"total":"-1"})"},
      {"list: times in every form the platform may send",
       [](FakeCloud& c) {
         c.listBody =
             R"({"total":3,"data":[{"id":"t1","createdAt":"2024-03-05T15:07:09.25+01:00","updatedAt":null},)"
             R"({"id":"t2","createdAt":"last tuesday","updatedAt":1.5},)"
             R"({"id":"t3","createdAt":-1000,"updatedAt":{"s":1}},)"
             R"({"id":"t4","createdAt":"9999-12-31T23:59:59Z","updatedAt":253402300800000}]})";
       },
       {"builds", "list", "--game-id", "g"},
       0,
       R"({"schemaVersion":1,"gameId":"g","builds":[{)" +
           buildMembers(
               R"({"buildId":"t1","gameId":"g","createdAt":"2024-03-05T15:07:09.25+01:00"})") +
           "},{" +
           buildMembers(
               R"({"buildId":"t2","gameId":"g","createdAt":null,"createdAtRaw":"last tuesday",)"
               R"("updatedAt":null,"updatedAtRaw":1.5})") +
           "},{" +
           buildMembers(R"({"buildId":"t3","gameId":"g","createdAt":"1969-12-31T23:59:59.000Z",)"
                        R"("createdAtRaw":-1000,"updatedAt":null,"updatedAtRaw":{"s":1}})") +
           "},{" +
           buildMembers(R"({"buildId":"t4","gameId":"g","createdAt":"9999-12-31T23:59:59Z",)"
                        R"("updatedAt":null,"updatedAtRaw":253402300800000})") +
           R"(}],"total":3})"},
      {"list answer that can't be read",
       [](FakeCloud& c) { c.listBody = R"({"total":"three"})"; },
       {"builds", "list", "--game-id", "g"},
       1,
       R"({"schemaVersion":1,"gameId":"g","builds":null,"total":null,)"
       R"("error":{"message":"failed to list builds: failed to process list response: failed to decode response: )"
       R"(json: cannot unmarshal string into field ListResponse.total of type int"}})"},
      {"get: the build under the same keys",
       [](FakeCloud& c) {
         c.buildBody = R"({"id":"b1","status":"ready","execPath":"game.exe","extra":[1,2]})";
       },
       {"builds", "get", "--game-id", "g", "--build-id", "b1"},
       0,
       R"({"schemaVersion":1,)" +
           buildMembers(R"({"buildId":"b1","gameId":"g","status":"ready","execPath":"game.exe"})") +
           "}"},
      {"get of a build the platform does not know",
       [](FakeCloud& c) { c.getStatus = 404; },
       {"builds", "get", "--game-id", "g", "--build-id", "b1"},
       1,
       R"({"schemaVersion":1,)" + buildMembers(R"({"buildId":"b1","gameId":"g"})") +
           R"(,"error":{"message":"failed to get build: failed to process get response: API request failed with )"
           R"(status 404: build not found"}})"},
      {"get without its required flag",
       [](FakeCloud&) {},
       {"builds", "get", "--game-id", "g"},
       1,
       R"({"schemaVersion":1,)" + buildMembers(R"({"gameId":"g"})") +
           R"(,"error":{"message":"required flag(s) \"build-id\" not set"}})"},
      {"status once",
       [](FakeCloud& c) { c.buildStatuses = {"pending"}; },
       {"builds", "status", "--game-id", "g", "--build-id", "b1"},
       0,
       R"({"schemaVersion":1,)" + fakeBuild("pending") + "}"},
      {"status once of a failed build: the build, its status at the top, and the error",
       [](FakeCloud& c) { c.buildStatuses = {"failed"}; },
       {"builds", "status", "--game-id", "g", "--build-id", "b1"},
       1,
       R"({"schemaVersion":1,)" + fakeBuild("failed") +
           R"j(,"error":{"message":"build b1 has failed (status: failed)"}})j"},
      {"status polled until ready: the last answer",
       [](FakeCloud& c) {
         c.buildStatuses = {"pending", "pending", "ready"};
       },
       {"builds", "status", "--game-id", "g", "--build-id", "b1", "--poll", "--interval", "0"},
       0,
       R"({"schemaVersion":1,)" + fakeBuild("ready") + "}"},
      {"status polled until failed",
       [](FakeCloud& c) {
         c.buildStatuses = {"pending", "rejected"};
       },
       {"builds", "status", "--game-id", "g", "--build-id", "b1", "--poll", "--interval", "0"},
       1,
       R"({"schemaVersion":1,)" + fakeBuild("rejected") +
           R"(,"error":{"message":"build b1 failed with status: rejected"}})"},
      {"status of a build never answered",
       [](FakeCloud& c) { c.getStatus = 500; },
       {"builds", "status", "--game-id", "g", "--build-id", "b1", "--poll", "--interval", "0"},
       1,
       R"({"schemaVersion":1,)" + buildMembers(R"({"buildId":"b1","gameId":"g"})") +
           R"(,"error":{"message":"build status check failed: failed to process get response: API request failed with )"
           R"(status 500: build not found"}})"},
      {"assign: the assignment as sent",
       [](FakeCloud&) {},
       {"builds", "assign", "--game-id", kGame, "--build-id", "b1", "--env-id", "env-7"},
       0,
       R"({"schemaVersion":1,"gameId":")" + kGame + R"(","buildId":"b1","envId":"env-7"})"},
      {"assign to a game that is no UUID",
       [](FakeCloud&) {},
       {"builds", "assign", "--game-id", "123", "--build-id", "b1", "--env-id", "e"},
       1,
       R"({"schemaVersion":1,"gameId":"123","buildId":"b1","envId":"e",)"
       R"("error":{"message":"game-id \"123\" is not a valid UUID — find it on the Environments page in Pelmora"}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeCloud platform;
    c.platform(platform);
    platform.start();
    auto args = c.args;
    args.insert(args.end(), {"--output", "json"});
    auto r = cmdAgainst(platform, args);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(oneDocument(r), jsonOf(c.document)) << r.out;
    // Quiet, and the document is the result: nothing else on a success; a failure's Error line
    // (after the failed build's own line) on standard error.
    if (c.exitCode == 0) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_THAT(
          r.err,
          HasSubstr("Error: " + jsonOf(c.document)["error"]["message"].get<std::string>() + "\n"));
    }
  }
}

TEST_F(JsonOutputTest, EverythingButTheDocumentGoesToStandardError) {
  // Debug lines, warnings of retried attempts and the final lines of a poll: all on standard
  // error, the document alone on standard output.
  cloud.buildStatuses = {"pending", "ready"};
  cloud.failExchanges = 5;  // every try of the first attempt's exchange
  extraEnv["ORVAK_TEST_TIME_SCALE"] = "0.001";
  auto r = cmd({"builds", "status", "--game-id", "g", "--build-id", "b1", "--poll", "--interval",
                "0", "--output", "json", "--verbose"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(oneDocument(r)["status"], "ready");
  EXPECT_THAT(r.err, HasSubstr("⚠️  Attempt 1: failed to get status: "));
  EXPECT_THAT(r.err, HasSubstr("🔧 Debug: "));
  EXPECT_THAT(r.err, Not(HasSubstr("🔄")));  // quiet: no progress lines
  EXPECT_THAT(r.err, Not(HasSubstr("✅")));  // the document is the result

  // The same run in text mode prints on standard output as it always did.
  cloud.gets = 0;
  cloud.failExchanges = 5;
  auto text = cmd({"builds", "status", "--game-id", "g", "--build-id", "b1", "--poll", "--interval",
                   "0", "--output", "text"});
  ASSERT_EQ(text.exitCode, 0) << text.err;
  EXPECT_THAT(text.out, HasSubstr("🔄 [3] Build b1 — status: ready"));
  EXPECT_THAT(text.out, HasSubstr("✅ Build b1 is ready!\n"));
  EXPECT_THAT(text.out, HasSubstr("⚠️  GET /api/v3/authentication/cli failed after 5 tries"));
  EXPECT_EQ(text.err, "");
}

TEST_F(JsonOutputTest, FailuresBeforeThePlatformIsAskedGetADocumentToo) {
  auto noToken = cmd({"builds", "list", "--game-id", "g", "--output", "json"}, false);
  EXPECT_EQ(noToken.exitCode, 1);
  auto doc = oneDocument(noToken);
  ASSERT_TRUE(doc.contains("error"));
  EXPECT_EQ(noToken.err, "Error: " + doc["error"]["message"].get<std::string>() + "\n");
  EXPECT_TRUE(cloud.server.requests().empty());
}

TEST_F(JsonOutputTest, AnUnknownFormatIsRefusedBeforeAnythingRuns) {
  const std::vector<std::vector<std::string>> commands = {
      {"builds", "list", "--game-id", kGame},
      {"builds", "get", "--game-id", kGame, "--build-id", "b1"},
      {"builds", "status", "--game-id", kGame, "--build-id", "b1", "--poll"},
      {"builds", "assign", "--game-id", kGame, "--build-id", "b1", "--env-id", "e"},
  };
  for (auto args : commands) {
    args.insert(args.end(), {"--output", "yaml"});
    auto r = cmd(args);
    EXPECT_EQ(r.exitCode, 1) << args[1];
    EXPECT_EQ(r.out, "") << args[1];
    EXPECT_EQ(r.err,
              "Error: invalid argument \"yaml\" for \"--output\" flag: must be text or json\n")
        << args[1];
  }
  EXPECT_TRUE(cloud.server.requests().empty());
}

}  // namespace
}  // namespace orvak::testing
