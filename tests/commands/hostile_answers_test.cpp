// Answers of the platform built to exhaust the tool: build/orvak against an in-process platform
// whose records are nested far deeper than any real one, or hold millions of values.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/cli_fixture.hpp"
#include "support/fake_cloud.hpp"
#include "util/json_decode.hpp"

namespace orvak::testing {
namespace {

using ::testing::HasSubstr;

class HostileAnswersTest : public CliTest {
 protected:
  void SetUp() override { cloud.start(); }
  std::map<std::string, std::string> env() {
    auto e = cloud.cliEnv();
    e["ORVAK_TEST_TIME_SCALE"] = "0.001";
    return e;
  }
  FakeCloud cloud;
};

// A record whose time is nested 100,000 levels deep (200 KB), or holds two million empty
// arrays (6 MB), fails the call with one clear error line in every builds command, text and
// JSON: nothing crashes, and polling stops instead of asking again for ever.
TEST_F(HostileAnswersTest, RecordsTooDeepOrTooLargeFailTheCallOfEveryBuildsCommand) {
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  std::string wide = "[";
  for (int i = 0; i < 2'000'000; ++i) wide += i == 0 ? "[]" : ",[]";
  wide += "]";
  struct Shape {
    const char* name;
    const std::string* value;
    const char* error;
  } shapes[] = {{"deep", &deep, "JSON nested deeper than 256 levels"},
                {"wide", &wide, "JSON holds more than 1000000 values"}};
  struct Command {
    std::vector<std::string> args;
    const char* failure;  // how the command wraps the call's error
  } commands[] = {
      {{"builds", "get", "--build-id", "b1"},
       "failed to get build: failed to process get response: "},
      {{"builds", "status", "--build-id", "b1"},
       "failed to get build status: failed to process get response: "},
      {{"builds", "status", "--build-id", "b1", "--poll", "--interval", "1"},
       "build status check failed: failed to process get response: "},
      {{"builds", "list"}, "failed to list builds: failed to process list response: "},
  };
  for (const auto& shape : shapes) {
    cloud.buildBody = R"({"id":"b1","status":"ready","createdAt":)" + *shape.value + "}";
    cloud.listBody = R"({"total":1,"data":[{"id":"b1","createdAt":)" + *shape.value + "}]}";
    for (const auto& c : commands) {
      for (const char* output : {"text", "json"}) {
        auto args = c.args;
        args.insert(args.end(), {"--game-id", kGame, "--output", output});
        SCOPED_TRACE(std::string(shape.name) + ": " + ::testing::PrintToString(args));
        cloud.gets = 0;
        auto r = run(args, env());
        const std::string message =
            std::string(c.failure) + "failed to decode response: " + shape.error;
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_THAT(r.err, ::testing::EndsWith("Error: " + message + "\n"));
        if (std::string(output) == "json") {
          // The failure document of the command, its error the call's.
          auto doc = util::parseJson(r.out);
          ASSERT_TRUE(doc.has_value()) << r.out;
          EXPECT_EQ((*doc)["error"]["message"], message);
          EXPECT_EQ((*doc)["schemaVersion"], 1);
        } else {
          EXPECT_THAT(r.out, ::testing::Not(HasSubstr("b1 [")));
        }
        if (args[1] == "get" || args[1] == "status") {
          EXPECT_EQ(cloud.gets.load(), 1);
        }
      }
    }
  }
}

}  // namespace
}  // namespace orvak::testing
