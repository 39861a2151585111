// What the platform answers and what the disk holds reaches the terminal escaped and, for error
// bodies, cut: build/orvak against an in-process platform that answers hostile texts.
#include <filesystem>
#include <fstream>
#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/cli_fixture.hpp"
#include "support/fake_cloud.hpp"

namespace orvak::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Retitles the terminal, clears it and writes a fake success line over the current one.
const std::string kHostile =
    "\x1b]0;owned\x07\x1b[2J\xc2\x9b"
    "31m\r\n✅ fake success";
// How kHostile is shown.
const std::string kShown = R"(\x1b]0;owned\x07\x1b[2J\u009b31m\r\n)"
                           "✅ fake success";

// No byte of the hostile text reaches the output raw: no escape, no C1 control, no carriage
// return, and no line that starts with the faked text.
void expectNoRawControl(const std::string& output) {
  EXPECT_EQ(output.find('\x1b'), std::string::npos) << output;
  EXPECT_EQ(output.find('\r'), std::string::npos) << output;
  EXPECT_EQ(output.find('\x07'), std::string::npos) << output;
  EXPECT_EQ(output.find("\xc2\x9b"), std::string::npos) << output;
  EXPECT_EQ(output.find("\n✅ fake success"), std::string::npos) << output;
}

class OutsideTextTest : public CliTest {
 protected:
  void SetUp() override {
    cloud.start();
    work.write("Game/game.exe", "MZ-exe");
    work.write("Game/Data/level1.pak", "level one");
  }
  std::map<std::string, std::string> env(bool withToken = true) {
    auto e = cloud.cliEnv(withToken);
    e["ORVAK_TEST_TIME_SCALE"] = "0.001";
    e["TZ"] = "UTC";
    return e;
  }
  static std::vector<std::string> upload(const std::string& dir = "Game") {
    return uploadArgsOf(dir);
  }
  RunResult runChecked(const std::vector<std::string>& args, std::map<std::string, std::string> e) {
    auto r = run(args, std::move(e));
    expectNoRawControl(r.out);
    expectNoRawControl(r.err);
    return r;
  }
  FakeCloud cloud;
};

TEST_F(OutsideTextTest, ABuildIDAnsweredByThePlatformIsShownEscaped) {
  // An ID holding control characters is refused before it is announced; the error shows it
  // escaped, and nothing is registered or sent.
  cloud.createdBuildID = "build-0123456789" + kHostile;
  auto r = runChecked(upload(), env());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err,
              HasSubstr("invalid build ID received: build ID \"build-0123456789\\x1b]0;owned"));
  EXPECT_THAT(r.out, Not(HasSubstr("Build created successfully")));
  EXPECT_TRUE(cloud.server.requestsTo("/cloud-builds/").empty());
}

TEST_F(OutsideTextTest, ErrorBodiesAreEscapedInEveryMessage) {
  struct Case {
    std::string name;
    std::function<void(FakeCloud&)> arrange;
    std::string shownInError;
  } cases[] = {
      {"storage",
       [](FakeCloud& c) {
         c.failStoragePuts = 100;
         c.storageStatus = 403;
         c.storageBody = kHostile;
       },
       "upload failed with status 403: " + kShown},
      {"registration",
       [](FakeCloud& c) {
         c.failRegistration = 500;
         c.registrationRefusalBody = kHostile;
       },
       "failed to register build files, status 500: " + kShown},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange(cloud);
    auto r = runChecked(upload(), env());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.err, HasSubstr(c.shownInError + "\n"));
    cloud.failStoragePuts = 0;
    cloud.failRegistration = 0;
  }
}

TEST_F(OutsideTextTest, AnAuthenticationRefusalBodyIsShownEscaped) {
  cloud.authRefusalBody = kHostile;
  auto r = runChecked({"builds", "list", "--game-id", kGame},
                      {{"ORVAK_API_BASE_URL", cloud.server.url() + "/api/v3"},
                       {"ACCESS_TOKEN", "wrong-token-0123456789"}});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err, HasSubstr("authentication failed with status 401: " + kShown + "\n"));
}

TEST_F(OutsideTextTest, ListGetAndStatusShowThePlatformsFieldsEscaped) {
  std::string field =
      "\\u001b]0;owned\\u0007\\u001b[2J\\u009b31m\\r\\n✅ fake success";  // kHostile in JSON
  cloud.listBody = R"({"total":1,"data":[{"id":"b1)" + field + R"(","status":"ready)" + field +
                   R"(","sdkVersion":"4)" + field + R"(","createdAt":"2024)" + field + R"("}]})";
  cloud.buildBody = R"({"id":"b1)" + field + R"(","gameVersionId":"g)" + field +
                    R"(","status":"failed)" + field + R"(","execPath":"game.exe)" + field +
                    R"(","updatedAt":"2024)" + field + R"("})";
  auto list = runChecked({"builds", "list", "--game-id", kGame}, env());
  EXPECT_EQ(list.exitCode, 0) << list.err;
  EXPECT_THAT(list.out, HasSubstr("- b1" + kShown + " (SDK 4" + kShown + ") [ready" + kShown +
                                  "] - 2024" + kShown));
  auto verbose = runChecked({"builds", "list", "--game-id", kGame, "--verbose"}, env());
  EXPECT_THAT(verbose.out, HasSubstr("  Build: b1" + kShown + "\n"));

  auto get = runChecked({"builds", "get", "--game-id", kGame, "--build-id", "b1"}, env());
  EXPECT_EQ(get.exitCode, 0) << get.err;
  EXPECT_THAT(get.out, HasSubstr("ID: b1" + kShown + "\nGame ID: g" + kShown + "\nStatus: failed" +
                                 kShown + "\n"));
  EXPECT_THAT(get.out, HasSubstr("Executable Path: game.exe" + kShown + "\n"));

  auto status = runChecked({"builds", "status", "--game-id", kGame, "--build-id", "b1"}, env());
  EXPECT_EQ(status.exitCode, 1);
  EXPECT_THAT(status.out, HasSubstr("Status:   failed" + kShown + "\n"));
  EXPECT_THAT(status.err, HasSubstr("(status: failed" + kShown + ")"));
}

// What the platform or the store echoes of a request is masked before it is shown or saved:
// the access token, the session token and the presigned credentials.
TEST_F(OutsideTextTest, EchoedSecretsAreMaskedInMessagesAndStateFiles) {
  const std::string wrongToken = "wrong-token-0123456789";
  cloud.authRefusalBody = "invalid access token " + wrongToken;
  auto refused = runChecked(
      {"builds", "list", "--game-id", kGame},
      {{"ORVAK_API_BASE_URL", cloud.server.url() + "/api/v3"}, {"ACCESS_TOKEN", wrongToken}});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_THAT(refused.err, HasSubstr("authentication failed with status 401: invalid access "
                                     "token ***\n"));
  EXPECT_THAT(refused.out + refused.err, Not(HasSubstr(wrongToken)));

  cloud.failRegistration = 400;
  cloud.registrationRefusalBody = std::string("bad request from ") + FakeCloud::kAccessToken +
                                  " with Bearer " + FakeCloud::kSessionToken;
  auto registration = runChecked(upload(), env());
  EXPECT_EQ(registration.exitCode, 1);
  EXPECT_THAT(registration.err,
              HasSubstr("failed to register build files, status 400: bad request from *** with "
                        "Bearer ***\n"));
  cloud.failRegistration = 0;

  const std::string signature = "5d41402abc4b2a76b9719d911017c592";
  const std::string keyID = "AKIAIOSFODNN7EXAMPLE";
  const std::string securityToken = "FwoGZXIvYXdzEJr/+token==";
  cloud.presignedQuery = "X-Amz-Algorithm=AWS4-HMAC-SHA256&X-Amz-Credential=" + keyID +
                         "%2F20240101%2Fus-east-1%2Fs3%2Faws4_request&X-Amz-Security-Token=" +
                         "FwoGZXIvYXdzEJr%2F%2Btoken%3D%3D&X-Amz-Signature=" + signature;
  cloud.failStoragePuts = 100;
  cloud.storageStatus = 403;
  cloud.storageBody =
      "<Error><Code>SignatureDoesNotMatch</Code><AWSAccessKeyId>" + keyID +
      "</AWSAccessKeyId><SignatureProvided>" + signature +
      "</SignatureProvided><CanonicalRequest>X-Amz-Security-Token=" + securityToken +
      "&amp;X-Amz-Credential=" + keyID +
      "/20240101/us-east-1/s3/aws4_request</CanonicalRequest></Error>";
  auto storage = runChecked(upload(), env());
  EXPECT_EQ(storage.exitCode, 1);
  EXPECT_THAT(storage.err,
              HasSubstr("upload failed with status 403: <Error><Code>SignatureDoesNotMatch"
                        "</Code><AWSAccessKeyId>***</AWSAccessKeyId>"
                        "<SignatureProvided>***</SignatureProvided>"
                        "<CanonicalRequest>X-Amz-Security-Token=***&amp;"
                        "X-Amz-Credential=***</CanonicalRequest></Error>"));
  std::string saved;
  for (const auto& entry : std::filesystem::directory_iterator(home.at(".orvak-upload-state"))) {
    std::ifstream in(entry.path(), std::ios::binary);
    saved += std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The failed build's record is kept for a later run, without the secrets.
  EXPECT_THAT(saved, HasSubstr("\"markedFailed\": true"));
  for (const std::string& secret : {signature, keyID, securityToken}) {
    EXPECT_THAT(storage.out + storage.err, Not(HasSubstr(secret)));
    EXPECT_THAT(saved, Not(HasSubstr(secret)));
  }
}

#ifndef _WIN32
// Values of the project file, the flags and file names reach the terminal escaped too, the
// right-to-left override (which shows "evil\u202etxt.exe" as "evilexe.txt") included.
TEST_F(OutsideTextTest, ProjectFileFlagAndFileNameValuesAreShownEscaped) {
  const std::string rlo = "\xe2\x80\xae";
  work.write("orvak.json", R"({"changes_description":"hi\u001b]0;x\u0007 \u202e rev",)"
                           R"("exec_path":"gam\u001b[2Je.exe"})");
  auto show = runChecked({"config", "show"}, env());
  EXPECT_EQ(show.exitCode, 0) << show.err;
  EXPECT_THAT(show.out, HasSubstr("  exec_path:             gam\\x1b[2Je.exe\n"));
  EXPECT_THAT(show.out, HasSubstr("  changes_description:   hi\\x1b]0;x\\x07 \\u202e rev\n"));

  auto missing = runChecked(upload(), env());  // the file's exec_path yields to the flag's
  EXPECT_EQ(missing.exitCode, 0) << missing.err;
  work.write("orvak.json", R"({"exec_path":"gam\u001b[2Je\u202e.exe"})");
  auto noExec =
      runChecked({"builds", "upload", "--no-interactive", "--game-id", kGame, "--local-directory",
                  "Game", "--build-type", "major", "--game-version", "1", "--sdk-version", "4"},
                 env());
  EXPECT_EQ(noExec.exitCode, 1);
  EXPECT_THAT(noExec.err, HasSubstr("  Full path checked: Game/gam\\x1b[2Je\\u202e.exe\n"));

  work.write("Game/evil" + rlo + "txt.exe", "x");
  auto dry = runChecked({"builds", "upload", "--dry-run", "--no-interactive", "--game-id", kGame,
                         "--exec-path", "game.exe", "--local-directory", "Game", "--build-type",
                         "major", "--game-version", "1\x1b[2J", "--sdk-version", "4"},
                        env());
  EXPECT_EQ(dry.exitCode, 0) << dry.err;
  EXPECT_THAT(dry.out, HasSubstr(": 1\\x1b[2J\n"));
  EXPECT_THAT(dry.out, HasSubstr("  Game/evil\\u202etxt.exe ("));

  auto list = runChecked({"builds", "list", "--game-id", "g\x1b]0;x\x07" + rlo}, env());
  EXPECT_THAT(list.out, HasSubstr("📋 Listing builds for game: g\\x1b]0;x\\x07\\u202e\n"));
  for (const auto* r : {&show, &missing, &noExec, &dry, &list})
    EXPECT_THAT(r->out + r->err, Not(HasSubstr(rlo)));
}
#endif

TEST_F(OutsideTextTest, AnAPIErrorBodyIsShownEscaped) {
  cloud.getStatus = 404;
  cloud.buildBody.clear();
  auto r = runChecked({"builds", "get", "--game-id", kGame, "--build-id", "b1"}, env());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err, HasSubstr("API request failed with status 404: build not found\n"));
}

#ifndef _WIN32
// The cases below make names Windows does not allow.
TEST_F(OutsideTextTest, FileNamesFromTheDiskAreShownEscaped) {
  work.write("Named/game.exe", "MZ");
  work.write("Named/evil\x1b]0;owned\x07\x1b[2J.bin", "x");
  work.write("Named/line\nbreak\r.bin", "y");
  auto r = runChecked(upload("Named"), env());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.out,
              HasSubstr(R"(🔍 Calculating checksum for: Named/evil\x1b]0;owned\x07\x1b[2J.bin)"));
  EXPECT_THAT(r.out, HasSubstr(R"(✅ Successfully uploaded Named/line\nbreak\r.bin)"));
  EXPECT_EQ(cloud.objects().size(), 3u);
}
#endif

#ifndef _WIN32
// File names the platform would record under another name are refused before anything is created.
TEST_F(OutsideTextTest, NamesThePlatformWouldChangeAreRefusedBeforeTheBuildIsCreated) {
  struct Case {
    std::string dir;
    std::vector<std::string> names;
    std::string error;
  } cases[] = {
      {"Slash",
       {"a\\b.bin", "a/b.bin"},
       "file name 'Slash/a\\b.bin' holds a backslash, which the platform reads as a folder "
       "separator: rename the file"},
      {"Bytes",
       {"x\xfe.bin", "x\xff.bin"},
       R"(file name 'Bytes/x\xfe.bin' is not valid UTF-8 (shown with its bytes escaped), and the platform records )"
       "only Unicode names: rename the file"},
      {"Hostile",
       {"\x1b]0;owned\x07\xff.bin"},
       R"(file name 'Hostile/\x1b]0;owned\x07\xff.bin' is not valid UTF-8 (shown with its bytes escaped), and the )"
       "platform records only Unicode names: rename the file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dir);
    work.write(c.dir + "/game.exe", "MZ");
    for (const auto& name : c.names) work.write(c.dir + "/" + name, name);
    auto args = upload(c.dir);
    auto r = runChecked(args, env());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err,
              "Error: complete upload failed: failed to check file names: " + c.error + "\n");
    EXPECT_TRUE(cloud.server.requestsTo("/api/v3/korrin-server/game-builds").empty());
    EXPECT_TRUE(cloud.server.requestsTo("/cloud-builds/").empty());
  }
}
#endif

TEST_F(OutsideTextTest, ALargeStorageErrorBodyIsCutInOutputAndStateFiles) {
  const std::string body =
      "<Error>\x1b[2J" + std::string(200'000, 'E') + "</Error>";  // three times the output's bound
  cloud.failStoragePuts = 1000;
  cloud.storageStatus = 500;
  cloud.storageBody = body;
  auto r = runChecked(upload(), env());
  EXPECT_EQ(r.exitCode, 1);
  const std::string shown = R"(<Error>\x1b[2J)" + std::string(1024 - 11, 'E') + "… (" +
                            std::to_string(body.size()) + " bytes)";
  EXPECT_THAT(r.err, HasSubstr("upload failed with status 500: " + shown));
  EXPECT_LT(r.out.size() + r.err.size(), 64u * 1024u);

  // The build's record and journal stay small (no error body is kept) and are readable by
  // their owner only.
  int stateFiles = 0;
  for (const auto& entry : std::filesystem::directory_iterator(home.at(".orvak-upload-state"))) {
    ++stateFiles;
    EXPECT_LT(entry.file_size(), 16u * 1024u) << entry.path();
    auto perms = entry.status().permissions();
#ifndef _WIN32
    EXPECT_EQ(perms & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
        << entry.path();
#else
    (void)perms;
#endif
  }
  EXPECT_EQ(stateFiles, 2);
}

}  // namespace
}  // namespace orvak::testing
