// What `builds upload` prints for scripts and CI logs: the JSON document of `--output json`
// (alone on standard output, on success and on failure), the JSON dry run, and `--quiet`.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/cli_fixture.hpp"
#include "support/fake_cloud.hpp"
#include "util/json_decode.hpp"

namespace orvak::testing {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

class UploadOutputTest : public CliTest {
 protected:
  void SetUp() override {
    cloud.start();
    work.write("Game/game.exe", "MZ-exe");
    work.write("Game/Data/level1.pak", "level one");
  }
  std::map<std::string, std::string> cloudEnv() {
    auto e = cloud.cliEnv();
    e["TZ"] = "UTC";
    return e;
  }
  std::vector<std::string> uploadArgs(std::vector<std::string> extra) {
    return uploadArgsOf("Game", extra);
  }
  // The whole of standard output as one JSON document.
  static nlohmann::json document(const RunResult& r) {
    auto doc = nlohmann::json::parse(r.out, nullptr, /*allow_exceptions=*/false);
    EXPECT_FALSE(doc.is_discarded()) << "not one JSON document: " << r.out;
    return doc;
  }
  FakeCloud cloud;
};

TEST_F(UploadOutputTest, JsonDocumentOfAnUploadAloneOnStandardOutput) {
  struct Case {
    const char* name;
    std::vector<std::string> extra;
    int failRegistration;
    int exitCode;
    const char* status;
    const char* errorPart;  // of the error message; empty: no error object
  } cases[] = {
      {"uploaded", {"--output", "json"}, 0, 0, "uploaded", ""},
      {"polled", {"--output", "json", "--poll", "--interval", "0"}, 0, 0, "ready", ""},
      {"refused registration", {"--output", "json"}, 500, 1, "failed", "registration refused"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cloud.failRegistration = c.failRegistration;
    auto r = run(uploadArgs(c.extra), cloudEnv());
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    auto doc = document(r);
    EXPECT_EQ(doc.value("status", ""), c.status);
    EXPECT_EQ(doc.value("gameId", ""), kGame);
    ASSERT_TRUE(doc.contains("totalSeconds"));
    EXPECT_TRUE(doc["totalSeconds"].is_number());
    if (c.exitCode == 0) {
      EXPECT_EQ(doc["buildId"], FakeCloud::kBuildID);
      EXPECT_EQ(doc["files"], 2);
      EXPECT_EQ(doc["bytes"], 15);
      EXPECT_TRUE(doc["transferSeconds"].is_number());
      EXPECT_FALSE(doc.contains("error"));
      // Quiet by default: the run's lines stay off both streams.
      EXPECT_THAT(r.err, Not(HasSubstr("Starting build upload")));
    } else {
      ASSERT_TRUE(doc.contains("error"));
      EXPECT_THAT(doc["error"].value("message", ""), HasSubstr(c.errorPart));
      EXPECT_TRUE(doc["transferSeconds"].is_null());
      // The final error line is for people, on standard error.
      EXPECT_THAT(r.err, HasSubstr("Error: "));
      EXPECT_THAT(r.err, HasSubstr(c.errorPart));
    }
  }
}

TEST_F(UploadOutputTest, JsonFailureBeforeAnythingIsSentAndAnUnknownFormat) {
  auto invalid = run(uploadArgs({"--output", "json", "--build-type", "huge"}), cloudEnv());
  EXPECT_EQ(invalid.exitCode, 1);
  auto doc = document(invalid);
  EXPECT_EQ(doc["status"], "failed");
  EXPECT_TRUE(doc["buildId"].is_null());
  EXPECT_EQ(doc["error"]["message"], "invalid build-type: huge. Must be one of: major, minor");
  EXPECT_TRUE(cloud.objects().empty());

  auto yaml = run(uploadArgs({"--output", "yaml"}), cloudEnv());
  EXPECT_EQ(yaml.exitCode, 1);
  EXPECT_EQ(yaml.out, "");
  EXPECT_THAT(
      yaml.err,
      HasSubstr("Error: invalid argument \"yaml\" for \"--output\" flag: must be text or json\n"));
  EXPECT_TRUE(cloud.server.requests().empty());
}

TEST_F(UploadOutputTest, JsonDryRunListsEveryFileWithoutTheCap) {
  for (int i = 0; i < 25; ++i) work.write("Game/Maps/map" + std::to_string(100 + i) + ".umap", "m");
  work.write("Game/game.pdb", "symbols");
  work.write("Game/Logs/run.log", "log");
  auto r = run(
      uploadArgs({"--dry-run", "--output", "json", "--exclude", "*.pdb", "--exclude", "Logs/**"}),
      cloudEnv());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto doc = document(r);
  EXPECT_EQ(doc["status"], "dry-run");
  EXPECT_EQ(doc["gameId"], kGame);
  EXPECT_EQ(doc["rootFolder"], "Game");
  ASSERT_EQ(doc["files"].size(), 27u);
  EXPECT_EQ(doc["totalFiles"], 27);
  EXPECT_EQ(doc["totalBytes"], 15 + 25);
  bool sawExe = false;
  for (const auto& f : doc["files"]) {
    if (f["path"] == "Game/game.exe") sawExe = f["size"] == 6;
  }
  EXPECT_TRUE(sawExe);
  EXPECT_EQ(doc["excluded"], nlohmann::json::parse(R"([{"path":"Game/Logs","folder":true},)"
                                                   R"({"path":"Game/game.pdb","size":7}])"));
  EXPECT_TRUE(cloud.server.requests().empty()) << "a dry run sends nothing";
}

TEST_F(UploadOutputTest, QuietPrintsOnlyTheFinalSummary) {
  for (const char* flag : {"--quiet", "-q"}) {
    auto r = run(uploadArgs({flag}), cloudEnv());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The summary closes the output, and no information or progress line comes before it.
    const auto summary = r.out.find(
        "✅ Build uploaded successfully!\nℹ️  Build ID:       build-0123456789\n"
        "ℹ️  Files uploaded: 2\nℹ️  Total size:     15 B\nℹ️  Upload time:    0s\n"
        "ℹ️  Average rate:   ");
    ASSERT_NE(summary, std::string::npos) << flag << r.out;
    EXPECT_THAT(r.out.substr(summary), HasSubstr("\nℹ️  Total time:     "));
    EXPECT_THAT(r.out, EndsWith("s\n\n✅ Your build is now available on the Orvak platform!\n"));
    EXPECT_THAT(r.out.substr(0, summary), Not(HasSubstr("ℹ️  ")));
    // The only progress lines before it are those of a log, the last one at the end of the
    // transfer.
    const std::string before = r.out.substr(0, summary);
    for (size_t at = before.find("🔄 "); at != std::string::npos; at = before.find("🔄 ", at + 1))
      EXPECT_EQ(before.compare(at, 10, "🔄 Sent "), 0) << before.substr(at);
    EXPECT_THAT(before, HasSubstr("🔄 Sent 15 B of 15 B (100.0%) at "));
    EXPECT_THAT(before, EndsWith(", 0s left, files 2/2\n"));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(cloud.objects().size(), 2u);
  }
}

// A quiet dry run prints its summary alone: no preview lines, no blank lines.
TEST_F(UploadOutputTest, QuietDryRunPrintsItsSummaryOnly) {
  auto r = run(uploadArgs({"-q", "--dry-run"}), cloudEnv());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "ℹ️  Summary:\nℹ️    Total files: 2\nℹ️    Total size: 15 B\n"
            "✅ Dry run complete - no changes were made\n");
  EXPECT_TRUE(cloud.objects().empty());
}

}  // namespace
}  // namespace orvak::testing
