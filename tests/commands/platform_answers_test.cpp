// Identifiers and tokens, typed by the user or answered by the platform, never steer a request:
// each identifier is one path segment, control characters are refused before anything is sent,
// storage is only written with PUT, and presigned secrets never reach the user.
#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/cli_fixture.hpp"
#include "support/fake_cloud.hpp"
#include "util/json_decode.hpp"
#include "util/json_text.hpp"
#include "util/url.hpp"

namespace orvak::testing {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

class PlatformAnswersTest : public CliTest {
 protected:
  void SetUp() override {
    cloud.start();
    work.write("Game/game.exe", "MZ-exe");
    work.write("Game/Data/level1.pak", "level one");
    work.write("Single/game.exe", "MZ");
  }
  std::map<std::string, std::string> env(bool withToken = true) {
    auto e = cloud.cliEnv(withToken);
    e["TZ"] = "UTC";
    return e;
  }
  static std::vector<std::string> upload(const std::string& dir,
                                         std::vector<std::string> extra = {}) {
    return uploadArgsOf(dir, extra);
  }
  // A file just over the multipart threshold, mostly a hole.
  void bigFile(const std::string& rel) {
    std::string path = work.write(rel, "");
    std::filesystem::resize_file(path, 104'857'601);
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.write("head", 4);
  }
  // Every state file the uploads left, as one text.
  std::string stateFiles() {
    std::string all;
    std::filesystem::path dir = std::filesystem::path(home.path()) / ".orvak-upload-state";
    if (!std::filesystem::exists(dir)) return all;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      std::ifstream in(entry.path(), std::ios::binary);
      all += entry.path().filename().string() + "\n" +
             std::string(std::istreambuf_iterator<char>(in), {});
    }
    return all;
  }
  FakeCloud cloud;
};

// What a user types as a game or build ID reaches the platform as one segment each.
TEST_F(PlatformAnswersTest, TypedIdentifiersAreOnePathSegmentEach) {
  struct Case {
    std::string id, segment;
  } cases[] = {
      {"my build", "my%20build"},
      {"..", ".."},
      {"a/b", "a%2Fb"},
      {"x/../../upload-failed/real-build-id-123",
       "x%2F..%2F..%2Fupload-failed%2Freal-build-id-123"},
      {"what?sortBy=x", "what%3FsortBy%3Dx"},
      {"cut#here", "cut%23here"},
      {"100%25", "100%2525"},
      {"caf\xc3\xa9", "caf%C3%A9"},
  };
  for (const auto& c : cases) {
    for (const char* command : {"get", "status"}) {
      FakeCloud fresh;
      fresh.start();
      std::map<std::string, std::string> e = env();
      e["ORVAK_API_BASE_URL"] = fresh.server.url() + "/api/v3";
      run({"builds", command, "--game-id", "my game", "--build-id", c.id}, e);
      auto seen = fresh.server.requestsTo("/api/v3/korrin-server/");
      ASSERT_EQ(seen.size(), 1u) << command << " " << c.id;
      EXPECT_EQ(seen[0].target, "/api/v3/korrin-server/game-builds/my%20game/" + c.segment)
          << command;
    }
  }
  run({"builds", "list", "--game-id", "a b/c?d#e", "--sort-by", "x&y=z"}, env());
  EXPECT_EQ(cloud.server.requestsTo("/api/v3/korrin-server/").at(0).target,
            "/api/v3/korrin-server/game-builds/a%20b%2Fc%3Fd%23e?sortBy=x%26y%3Dz");
}

// A build ID the platform answers can't lead a request to another build or another service.
TEST_F(PlatformAnswersTest, AnsweredBuildIDsStayInsideTheirSegment) {
  for (std::string id :
       {"x/../../upload-failed/real-build-id-123", "../../../api/v3/korrin-server/game-builds/evil",
        "build?ref=1#fragment-part", "50%-off build \xc3\xa9"}) {
    FakeCloud fresh;
    fresh.createdBuildID = id;
    fresh.start();
    std::map<std::string, std::string> e = env();
    e["ORVAK_API_BASE_URL"] = fresh.server.url() + "/api/v3";
    e["ORVAK_CLOUD_BUILDS_URL"] = fresh.server.url() + "/cloud-builds";
    auto r = run(upload("Game"), e);
    EXPECT_EQ(r.exitCode, 0) << id << "\n" << r.err;
    const std::string segment = util::pathSegment(id);
    for (const auto& req : fresh.server.requests()) {
      bool expected = req.target == "/api/v3/authentication/cli" ||
                      (req.method == "POST" && req.target == "/api/v3/korrin-server/game-builds") ||
                      req.target == "/cloud-builds/register-build-files" ||
                      req.target.starts_with("/cloud-builds/s3/params?") ||
                      req.target.starts_with("/storage/") ||
                      req.target == "/cloud-builds/upload-done/" + segment;
      EXPECT_TRUE(expected) << id << ": " << req.method << " " << req.target;
    }
    EXPECT_EQ(fresh.server.requestsTo("/cloud-builds/upload-done/").size(), 1u) << id;
    EXPECT_TRUE(fresh.server.requestsTo("/cloud-builds/upload-failed").empty()) << id;
    EXPECT_THAT(fresh.server.requestsTo("/cloud-builds/s3/params").at(0).target,
                HasSubstr("metadata%5BbuildId%5D=" + util::queryEscape(id) + "&"));
    // JSON bodies carry the ID as it was answered.
    EXPECT_THAT(fresh.server.requestsTo("/cloud-builds/register-build-files").at(0).body,
                HasSubstr(util::jsonText(util::OrderedJson(id))));
  }
}

// An answered build ID with a control character: nothing is transferred, nothing is marked, and
// the terminal never sees the raw character.
TEST_F(PlatformAnswersTest, AnsweredBuildIDsWithControlCharactersAreRefused) {
  struct Case {
    std::string id, quoted;
  } cases[] = {
      {"build-0123\n456789", R"("build-0123\n456789")"},
      {"build-0123\r456789", R"("build-0123\r456789")"},
      {"build-0123\x1b[2J456789", R"("build-0123\x1b[2J456789")"},
      {std::string("build-0123\0"
                   "456789",
                   17),
       R"("build-0123\x00456789")"},
      {"build-0123\x7f"
       "456789",
       R"("build-0123\x7f456789")"},
      {"build-0123\t456789", R"("build-0123\t456789")"},
  };
  for (const auto& c : cases) {
    FakeCloud fresh;
    fresh.createdBuildID = c.id;
    fresh.start();
    std::map<std::string, std::string> e = env();
    e["ORVAK_API_BASE_URL"] = fresh.server.url() + "/api/v3";
    e["ORVAK_CLOUD_BUILDS_URL"] = fresh.server.url() + "/cloud-builds";
    auto r = run(upload("Game"), e);
    EXPECT_EQ(r.exitCode, 1) << c.quoted;
    EXPECT_EQ(r.err, "Error: complete upload failed: invalid build ID received: build ID " +
                         c.quoted + " holds a control character\n");
    EXPECT_THAT(r.out, Not(HasSubstr(c.id)));
    EXPECT_TRUE(fresh.server.requestsTo("/cloud-builds/").empty()) << c.quoted;
    EXPECT_TRUE(fresh.server.requestsTo("/storage/").empty()) << c.quoted;
  }
  EXPECT_EQ(stateFiles(), "");
}

TEST_F(PlatformAnswersTest, StorageIsOnlyWrittenWithPut) {
  for (std::string method : {"GET", "DELETE", "POST", "PATCH", "put", "PUT\r\nX-Injected: yes"}) {
    FakeCloud fresh;
    fresh.presignedMethod = method;
    fresh.start();
    std::map<std::string, std::string> e = env();
    e["ORVAK_API_BASE_URL"] = fresh.server.url() + "/api/v3";
    e["ORVAK_CLOUD_BUILDS_URL"] = fresh.server.url() + "/cloud-builds";
    e["ORVAK_TEST_TIME_SCALE"] = "0.001";  // the waits between the file's attempts
    auto r = run(upload("Single"), e);
    std::string shown = method.starts_with("PUT\r") ? R"("PUT\r\nX-Injected: yes")" : method;
    EXPECT_EQ(r.exitCode, 1) << method;
    EXPECT_THAT(
        r.err,
        HasSubstr("failed to upload Single/game.exe: upload failed after 3 attempts for "
                  "Single/game.exe: failed to create upload request: the upload service asked "
                  "for a " +
                  shown + " storage request; only PUT is used\n"));
    EXPECT_TRUE(fresh.server.requestsTo("/storage/").empty()) << method;
    EXPECT_EQ(fresh.server.requestsTo("/cloud-builds/upload-failed/").size(), 1u) << method;
  }
}

// Tokens go into the Authorization header: one with a control character is refused before any
// request that would carry it, whatever its source.
TEST_F(PlatformAnswersTest, AccessTokensWithControlCharactersAreRefusedNamingTheirSource) {
  const std::string token = "access-token\r\nX-Injected: yes";
  std::string printed;  // every line the runs printed
  for (const std::string variable : {"ACCESS_TOKEN", "ORVAK_ACCESS_TOKEN"}) {
    auto fromEnv = run({"builds", "get", "--game-id", kGame, "--build-id", "build-0123456789"},
                       {{"ORVAK_API_BASE_URL", cloud.server.url() + "/api/v3"}, {variable, token}});
    EXPECT_EQ(fromEnv.exitCode, 1);
    EXPECT_THAT(fromEnv.err, HasSubstr("the access token in the " + variable +
                                       " environment variable holds a control character\n"));
    printed += fromEnv.out + fromEnv.err;
  }

  auto fromFlag = run({"builds", "get", "--game-id", kGame, "--build-id", "build-0123456789",
                       "--access-token", token},
                      {{"ORVAK_API_BASE_URL", cloud.server.url() + "/api/v3"}});
  EXPECT_EQ(fromFlag.exitCode, 1);
  EXPECT_THAT(fromFlag.err,
              HasSubstr("the access token given with --access-token holds a control character\n"));

  std::string file =
      home.write(".orvak/config.json", R"({"access_token":"tok\u001b[31men-0123456789"})");
  auto fromFile = run({"builds", "get", "--game-id", kGame, "--build-id", "build-0123456789"},
                      {{"ORVAK_API_BASE_URL", cloud.server.url() + "/api/v3"}});
  EXPECT_EQ(fromFile.exitCode, 1);
  EXPECT_THAT(fromFile.err,
              HasSubstr("the access token in " + file +
                        " holds a control character; save it again with 'orvak auth set-token'\n"));
  EXPECT_THAT(printed + fromFlag.err + fromFile.err, Not(HasSubstr("X-Injected")));
  EXPECT_TRUE(cloud.server.requests().empty());
}

TEST_F(PlatformAnswersTest, AnsweredSessionTokensWithControlCharactersAreRefused) {
  const std::vector<std::string> answers = {
      "session-token\r\nX-Injected: yes", "session-token\nX-Injected: yes",
      std::string("session\0token", 13), "session-\x1b-token"};
  for (const std::string& answered : answers) {
    FakeCloud fresh;
    fresh.sessionTokenAnswer = answered;
    fresh.start();
    auto r = run({"builds", "get", "--game-id", kGame, "--build-id", "build-0123456789"},
                 {{"ORVAK_API_BASE_URL", fresh.server.url() + "/api/v3"},
                  {"ACCESS_TOKEN", FakeCloud::kAccessToken}});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.err, HasSubstr("the platform answered an invalid session token\n"));
    auto seen = fresh.server.requests();
    ASSERT_EQ(seen.size(), 1u);  // the exchange only
    EXPECT_EQ(seen[0].target, "/api/v3/authentication/cli");
    EXPECT_FALSE(seen[0].hasHeader("X-Injected"));
  }
}

// Upload IDs and keys of multipart answers: one segment, or one query value, each; with a
// control character the file fails before any part is sent.
TEST_F(PlatformAnswersTest, AnsweredUploadIDsAndKeysOfMultipartUploads) {
  bigFile("Big/game.exe");
  cloud.multipartUploadID = "../../upload-done/x?y#z";
  cloud.multipartKey = "k/../e y?#&z=1";
  auto r = run(upload("Big"), env());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string id = "..%2F..%2Fupload-done%2Fx%3Fy%23z";
  const std::string query = "?buildId=build-0123456789&key=k%2F..%2Fe+y%3F%23%26z%3D1";
  std::vector<std::string> targets;
  for (const auto& req : cloud.server.requestsTo("/cloud-builds/s3/multipart/"))
    targets.push_back(req.target);
  EXPECT_EQ(targets.size(), 22u);  // 21 part URLs and the completion
  EXPECT_THAT(targets, Contains("/cloud-builds/s3/multipart/" + id + "/1" + query));
  EXPECT_THAT(targets, Contains("/cloud-builds/s3/multipart/" + id + "/21" + query));
  EXPECT_EQ(targets.back(), "/cloud-builds/s3/multipart/" + id + "/complete" + query);
  EXPECT_EQ(cloud.server.requestsTo("/cloud-builds/upload-done/").size(), 1u);
  EXPECT_EQ(cloud.server.requestsTo("/cloud-builds/upload-done/").at(0).target,
            "/cloud-builds/upload-done/build-0123456789");

  struct Case {
    std::string id, key, error;
  } cases[] = {
      {"upload\n1", "",
       R"(the upload service answered an upload ID holding a control character: "upload\n1")"},
      {"upload-1", "key\x1b[2J",
       R"(the upload service answered an upload key holding a control character: "key\x1b[2J")"},
  };
  for (const auto& c : cases) {
    FakeCloud fresh;
    fresh.multipartUploadID = c.id;
    fresh.multipartKey = c.key;
    fresh.start();
    std::map<std::string, std::string> e = env();
    e["ORVAK_API_BASE_URL"] = fresh.server.url() + "/api/v3";
    e["ORVAK_CLOUD_BUILDS_URL"] = fresh.server.url() + "/cloud-builds";
    e["ORVAK_TEST_TIME_SCALE"] = "0.001";
    auto bad = run(upload("Big"), e);
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_THAT(bad.err, HasSubstr("failed to upload Big/game.exe: upload failed after 3 attempts "
                                   "for Big/game.exe: failed to create multipart upload: " +
                                   c.error));
    EXPECT_EQ(fresh.server.requestsTo("/cloud-builds/s3/multipart").size(),
              3u);  // the creation only, once per attempt
    EXPECT_TRUE(fresh.server.requestsTo("/part/").empty());
    EXPECT_EQ(fresh.server.requestsTo("/cloud-builds/upload-failed/").size(), 1u);
  }
}

// Presigned URLs carry credentials: whatever is shown or saved has them masked.
TEST_F(PlatformAnswersTest, PresignedSecretsNeverReachTheUser) {
  cloud.presignedBase = "http://user:password@127.0.0.1:" + std::to_string(cloud.server.port());
  cloud.presignedQuery = "sig=topsecret&X-Amz-Credential=AKIACREDENTIAL&token=tokentext";
  auto ok = run(upload("Game", {"--verbose"}), env());
  ASSERT_EQ(ok.exitCode, 0) << ok.err;
  EXPECT_THAT(ok.out, HasSubstr("http://***@127.0.0.1:"));
  EXPECT_THAT(ok.out, HasSubstr("?sig=***&X-Amz-Credential=***&token=***"));

  // Storage that can't be reached: the failures quote the URL, on screen and in state files.
  TestServer closed;
  closed.start();
  const int port = closed.port();
  closed.stop();
  cloud.presignedBase = "http://user:password@127.0.0.1:" + std::to_string(port);
  std::map<std::string, std::string> quick = env();
  quick["ORVAK_TEST_TIME_SCALE"] = "0.001";  // short retry waits; the transfers fail at once
  auto failed = run(upload("Game", {"--verbose"}), quick);
  EXPECT_EQ(failed.exitCode, 1);
  // The retry waits shrink with the time scale, without the floor of the request limits.
  // (Which of the two files is tried again first depends on timing.)
  const bool retried =
      failed.out.find("🔄 Retry attempt 2/3 for Game/game.exe (waiting 4ms)...\n") !=
          std::string::npos ||
      failed.out.find("🔄 Retry attempt 2/3 for Game/Data/level1.pak (waiting 4ms)...\n") !=
          std::string::npos;
  EXPECT_TRUE(retried) << failed.out;
  EXPECT_THAT(failed.out, HasSubstr("http://***@127.0.0.1:" + std::to_string(port)));
  // The state the failed upload keeps (to be continued) holds no URL at all.
  std::string states = stateFiles();
  EXPECT_THAT(states, HasSubstr(".build.upload-state.json"));
  EXPECT_THAT(states, Not(HasSubstr("127.0.0.1")));

  // A storage URL that can't be parsed is quoted masked too.
  cloud.presignedBase = "http://user:password@bad host";
  auto unparsable = run(upload("Single"), quick);
  EXPECT_EQ(unparsable.exitCode, 1);
  EXPECT_THAT(unparsable.err,
              HasSubstr("failed to create upload request: parse \"http://***@bad host/storage/"));

  for (const std::string& shown :
       {ok.out, ok.err, failed.out, failed.err, states, unparsable.out, unparsable.err}) {
    for (const char* secret : {"password", "topsecret", "AKIACREDENTIAL", "tokentext"}) {
      EXPECT_THAT(shown, Not(HasSubstr(secret)));
    }
  }
}

}  // namespace
}  // namespace orvak::testing
