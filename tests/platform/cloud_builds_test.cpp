// The cloud-builds endpoints: the requests each one sends, and what it makes of refusals and of
// answers it can't use.
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "logger/logger.hpp"
#include "platform/api_error.hpp"
#include "platform/cloud_builds.hpp"
#include "support/client_options.hpp"
#include "support/fake_cloud.hpp"
#include "support/settings_guard.hpp"
#include "support/test_server.hpp"
#include "util/json_text.hpp"

namespace orvak::platform {
namespace {

using testing::FakeCloud;
using ::testing::HasSubstr;

const StoredFile kCloudBuildsFile{"a b.bin", "application/octet-stream", FakeCloud::kBuildID,
                                  "Game/a b.bin", "Game"};

class CloudBuildsTest : public ::testing::Test {
 protected:
  void SetUp() override { cloud.start(); }
  CloudBuilds service() {
    return CloudBuilds(std::make_shared<Client>(cloud.config(), logger::consoleLogger(false),
                                                testing::quickRetries()));
  }

  testing::SettingsGuard settings;
  FakeCloud cloud;
};

TEST_F(CloudBuildsTest, EachEndpointSendsItsRequest) {
  auto cb = service();
  ASSERT_TRUE(cb.registerBuildFiles(FakeCloud::kBuildID,
                                    {{"Game/a.bin", 3, "AAAAAAAAAAA="}, {"Game/b.bin", 0, ""}})
                  .has_value());
  auto registered = cloud.server.requestsTo("/cloud-builds/register-build-files").at(0);
  EXPECT_EQ(registered.method, "POST");
  EXPECT_EQ(registered.body,
            R"({"buildId":"build-0123456789","files":[{"path":"Game/a.bin","size":3,)"
            R"("crc64nvme":"AAAAAAAAAAA="},{"path":"Game/b.bin","size":0}]})");

  ASSERT_TRUE(cb.uploadDone("id/with space").has_value());
  ASSERT_TRUE(cb.uploadFailed(FakeCloud::kBuildID).has_value());
  EXPECT_EQ(cloud.server.requestsTo("/cloud-builds/upload-done/").at(0).target,
            "/cloud-builds/upload-done/id%2Fwith%20space");
  EXPECT_EQ(cloud.server.requestsTo("/cloud-builds/upload-failed/").at(0).method, "PUT");

  auto params = cb.uploadParams(kCloudBuildsFile);
  ASSERT_TRUE(params.has_value()) << params.error().message();
  EXPECT_EQ(params->method, "PUT");
  EXPECT_EQ(cloud.server.requestsTo("/cloud-builds/s3/params").at(0).target,
            "/cloud-builds/s3/params?filename=a+b.bin&metadata%5BbasePath%5D=Game&"
            "metadata%5BbuildId%5D=build-0123456789&metadata%5Bname%5D=a+b.bin&"
            "metadata%5BrelativePath%5D=Game%2Fa+b.bin&"
            "metadata%5Btype%5D=application%2Foctet-stream&type=application%2Foctet-stream");

  auto started = cb.startMultipart(kCloudBuildsFile);
  ASSERT_TRUE(started.has_value()) << started.error().message();
  EXPECT_EQ(cloud.server.requestsTo("/cloud-builds/s3/multipart").at(0).body,
            R"({"filename":"a b.bin","metadata":{"basePath":"Game","buildId":"build-0123456789",)"
            R"("name":"a b.bin","relativePath":"Game/a b.bin","type":"application/octet-stream"},)"
            R"("type":"application/octet-stream"})");
  auto url = cb.partURL(started->uploadID, 1, started->key, FakeCloud::kBuildID);
  ASSERT_TRUE(url.has_value()) << url.error().message();
  EXPECT_THAT(*url, HasSubstr("/part/" + started->uploadID + "/1?"));
  cloud.server.clearRequests();
  // No part was stored: the fake refuses the completion, but the request is what counts here.
  (void)cb.completeMultipart(started->uploadID, started->key, FakeCloud::kBuildID,
                             {{"etag-1", 1}, {"etag-2", 2}});
  auto completion = cloud.server.requestsTo("/cloud-builds/s3/multipart/").at(0);
  EXPECT_EQ(completion.method, "POST");
  EXPECT_EQ(completion.target,
            "/cloud-builds/s3/multipart/" + started->uploadID +
                "/complete?buildId=build-0123456789&key=" + "build-0123456789%2FGame%2Fa+b.bin");
  EXPECT_EQ(completion.body,
            R"({"parts":[{"ETag":"etag-1","PartNumber":1},{"ETag":"etag-2","PartNumber":2}]})");
}

TEST_F(CloudBuildsTest, TheRegistrationIsTheTextOfItsWholeDocument) {
  // The registration is written file by file; the platform must get the bytes that writing the
  // whole document gives: separators, escapes (quotes, "<", "&", U+2028, a control character)
  // and a byte that is not UTF-8, in the first, a middle and the last file.
  const std::vector<BuildFileEntry> files = {
      {"Game/\"q\" <a> & b.bin", 1, "AAAAAAAAAAE="},
      {"Game/line\xe2\x80\xa8sep\x01.bin", 0, ""},
      {"Game/\xff raw\\slash.bin", 1LL << 40, "AAAAAAAAAAI="},
  };
  ASSERT_TRUE(service().registerBuildFiles("id<&>", files).has_value());
  util::OrderedJson list = util::OrderedJson::array();
  for (const auto& e : files) {
    util::OrderedJson item = {{"path", e.path}, {"size", e.size}};
    if (!e.crc64nvme.empty()) item["crc64nvme"] = e.crc64nvme;
    list.push_back(std::move(item));
  }
  const util::OrderedJson whole = {{"buildId", "id<&>"}, {"files", std::move(list)}};
  auto registered = cloud.server.requestsTo("/cloud-builds/register-build-files").at(0);
  EXPECT_EQ(registered.body, util::jsonText(whole));
  EXPECT_THAT(registered.body, HasSubstr(R"("path":"Game/\"q\" \u003ca\u003e \u0026 b.bin")"));
}

TEST_F(CloudBuildsTest, RefusalsSayWhichCallAndCarryTheAnswer) {
  auto cb = service();
  cloud.failRegistration = 409;
  EXPECT_EQ(cb.registerBuildFiles(FakeCloud::kBuildID, {}).error().message(),
            "failed to register build files, status 409: registration refused");
  cloud.failUploadDone = 500;
  EXPECT_EQ(cb.uploadDone(FakeCloud::kBuildID).error().message(),
            "failed to mark upload as complete, status 500: done refused");
  cloud.failUploadFailed = 502;
  EXPECT_EQ(cb.uploadFailed(FakeCloud::kBuildID).error().message(),
            "mark upload failed failed with status 502: failed refused");

  auto started = cb.startMultipart(kCloudBuildsFile);
  ASSERT_TRUE(started.has_value());
  cloud.failPartURLs = 5;  // every try of the call
  auto url = cb.partURL(started->uploadID, 1, started->key, FakeCloud::kBuildID);
  ASSERT_FALSE(url.has_value());
  EXPECT_THAT(url.error().message(), HasSubstr("failed to parse signed URL response: "));
  ASSERT_NE(url.error().find<APIError>(), nullptr);
  EXPECT_EQ(url.error().find<APIError>()->statusCode, 503);
  cloud.failCompletions = 5;
  auto completed = cb.completeMultipart(started->uploadID, started->key, FakeCloud::kBuildID, {});
  ASSERT_FALSE(completed.has_value());
  EXPECT_THAT(completed.error().message(),
              HasSubstr("complete multipart upload failed with status 503: "));
  EXPECT_EQ(completed.error().find<APIError>()->statusCode, 503);
}

// The file list and the two ends of an upload only count the answer's status: a refusal names
// the call and quotes the body (with no APIError), and so does a request that gets no answer.
TEST_F(CloudBuildsTest, StatusOnlyCallsNameTheCallOnEveryFailure) {
  testing::TestServer closed;
  closed.start();
  auto unreachableConfig = std::make_shared<config::Config>(*cloud.config());
  unreachableConfig->cloudBuildsURL = closed.url() + "/cloud-builds";
  closed.stop();
  CloudBuilds unreachable(std::make_shared<Client>(unreachableConfig, logger::consoleLogger(false),
                                                   testing::quickRetries()));
  auto cb = service();
  struct Case {
    const char* name;
    std::function<util::Status(CloudBuilds&)> call;
    std::atomic<int>& refusal;
    std::string refused;
    std::string unsent;
  } cases[] = {
      {"register", [](CloudBuilds& c) { return c.registerBuildFiles(FakeCloud::kBuildID, {}); },
       cloud.failRegistration, "failed to register build files, status 409: registration refused",
       "failed to register build files: failed to make request: Post \""},
      {"done", [](CloudBuilds& c) { return c.uploadDone(FakeCloud::kBuildID); },
       cloud.failUploadDone, "failed to mark upload as complete, status 409: done refused",
       "failed to mark upload as complete: failed to make request: Put \""},
      {"failed", [](CloudBuilds& c) { return c.uploadFailed(FakeCloud::kBuildID); },
       cloud.failUploadFailed, "mark upload failed failed with status 409: failed refused",
       "failed to mark upload as failed: failed to make request: Put \""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.refusal = 409;
    auto refused = c.call(cb);
    c.refusal = 0;
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), c.refused);
    EXPECT_EQ(refused.error().find<APIError>(), nullptr);
    EXPECT_TRUE(c.call(cb).has_value());
    auto unsent = c.call(unreachable);
    ASSERT_FALSE(unsent.has_value());
    EXPECT_THAT(unsent.error().message(), ::testing::StartsWith(c.unsent + closed.url()));
    EXPECT_NE(unsent.error().find<http::TransportFailure>(), nullptr);
  }
}

// A service whose every cloud-builds answer is the one the case sets.
class CloudBuildsAnswerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server.get("/api/v3/authentication/cli", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(util::jsonText(util::OrderedJson{{"sessionToken", "session-0123456789"}}),
                      "application/json");
    });
    auto answer = [this](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_content(body, "application/json");
    };
    server.get("/cloud-builds/.*", answer);
    server.post("/cloud-builds/.*", answer);
    server.start();
  }
  CloudBuilds service() {
    return CloudBuilds(std::make_shared<Client>(
        std::make_shared<config::Config>(config::Config{"access-token-0123456789", "production",
                                                        server.url() + "/api/v3",
                                                        server.url() + "/cloud-builds"}),
        logger::consoleLogger(false), testing::quickRetries()));
  }

  testing::SettingsGuard settings;
  testing::TestServer server;
  int status = 200;
  std::string body;
};

TEST_F(CloudBuildsAnswerTest, AnswersThatCannotBeUsed) {
  auto cb = service();
  struct Case {
    std::string body;
    std::function<std::string()> call;
    std::string error;  // the start of the message
  } cases[] = {
      {"not json", [&] { return cb.uploadParams(kCloudBuildsFile).error().message(); },
       "failed to parse upload params: failed to decode response: "},
      {R"({"uploadId":7,"key":"k"})",
       [&] { return cb.startMultipart(kCloudBuildsFile).error().message(); },
       "failed to parse multipart upload response: failed to decode response: "},
      {R"({"uploadId":"u\u001b[2J","key":"k"})",
       [&] { return cb.startMultipart(kCloudBuildsFile).error().message(); },
       "the upload service answered an upload ID holding a control character: "},
      {R"({"uploadId":"u","key":"k\n"})",
       [&] { return cb.startMultipart(kCloudBuildsFile).error().message(); },
       "the upload service answered an upload key holding a control character: "},
      {R"({"url":3})",
       [&] { return cb.partURL("u", 4, "k", "build-0123456789").error().message(); },
       "failed to parse signed URL response: failed to decode response: json: cannot unmarshal "
       "number into value of type string"},
      {R"({"other":"x"})",
       [&] { return cb.partURL("u", 4, "k", "build-0123456789").error().message(); },
       "no URL in signed URL response for part 4"},
      {"", [&] { return cb.partURL("u", 4, "k", "build-0123456789").error().message(); },
       "no URL in signed URL response for part 4"},
  };
  for (const auto& c : cases) {
    body = c.body;
    EXPECT_THAT(c.call(), ::testing::StartsWith(c.error)) << c.body;
  }
}

// The upload service's answer to /s3/params, one per file: what each form reads as, or the
// error it fails with. Plain answers are read without a document; every other form the same
// as before that.
TEST_F(CloudBuildsAnswerTest, UploadParameterAnswersOfEveryForm) {
  auto cb = service();
  struct Case {
    std::string body;
    std::string read;  // "<method> <url> <field>=<value>...", or the error's whole message
  } cases[] = {
      {R"({"method":"PUT","url":"http://s/k?X-Amz-Signature=ab","fields":{}})",
       "PUT http://s/k?X-Amz-Signature=ab"},
      {R"({"method":"PUT","url":"http://s/a\u0026b\/c\"d\\e","fields":{"k":"v\n\t\b\f\r"}})",
       "PUT http://s/a&b/c\"d\\e k=v\n\t\b\f\r"},
      {R"({"url":"\u00e9\u20AC\ud83d\ude00\u0000x"})", std::string(" é€😀\0x", 12)},
      {"{\"url\":\"\xc3\xa9\"}", " é"},
      {R"({"METHOD":"PUT","Url":"u","Fields":{"a":"1"},"fields":{"b":"2"}})", "PUT u a=1 b=2"},
      {R"({"expires":3600,"extra":{"a":[1,true,null,{"b":"c"}]},"method":"PUT","url":"u"})",
       "PUT u"},
      {R"({"extra":{"a":[true,false,null,{"b":"c"},[]]},"x":"y","method":"PUT","url":"u"})",
       "PUT u"},
      {R"({"method":null,"url":"u","fields":null})", " u"},
      {R"({"url":"a","URL":"b","url":"c"})", " b"},
      {R"({"fields":{"a":"1"},"fields":{"b":"2"}})", "  b=2"},
      {R"({"fields":{"a":"1","a":"2"}})", "  a=2"},
      {" \n{ \"method\" : \"PUT\" , \"url\" : \"u\" }\r\n\t", "PUT u"},
      {"{}", " "},
      {"null", " "},
      {R"({"method":"PUT",)",
       "failed to parse upload params: failed to decode response: parse error at line 1, column "
       "17: syntax error while parsing object key - unexpected end of input; expected string "
       "literal"},
      {R"({"method":"PUT"} x)",
       "failed to parse upload params: failed to decode response: parse error at line 1, column "
       "18: syntax error while parsing value - invalid literal; last read: '\"PUT\"} x'; expected "
       "end of input"},
      {R"({"method":7,"url":"u"})",
       "failed to parse upload params: failed to decode response: json: cannot unmarshal number "
       "into field UploadParams.method of type string"},
      {R"({"fields":{"a":null}})",
       "failed to parse upload params: failed to decode response: json: cannot unmarshal null "
       "into field UploadParams.fields of type string"},
      {R"({"fields":[]})",
       "failed to parse upload params: failed to decode response: json: cannot unmarshal array "
       "into field UploadParams.fields of type map[string]string"},
      {R"({"url":"\ud800"})",
       "failed to parse upload params: failed to decode response: parse error at line 1, column "
       "15: syntax error "
       "while parsing value - invalid string: surrogate U+D800..U+DBFF must be followed by "
       "U+DC00..U+DFFF; last read: '\"\\ud800\"'"},
      {R"({"url":"\udc00"})",
       "failed to parse upload params: failed to decode response: parse error at line 1, column "
       "14: syntax error "
       "while parsing value - invalid string: surrogate U+DC00..U+DFFF must follow "
       "U+D800..U+DBFF; last read: '\"\\udc00'"},
      {"{\"url\":\"a\x01\"}",
       "failed to parse upload params: failed to decode response: parse error at line 1, column "
       "10: syntax error "
       "while parsing value - invalid string: control character U+0001 (SOH) must be escaped to "
       "\\u0001; last read: '\"a<U+0001>'"},
      {"{\"url\":\"\xff\"}",
       "failed to parse upload params: failed to decode response: parse error at line 1, column 9: "
       "syntax error "
       "while parsing value - invalid string: ill-formed UTF-8 byte; last read: '\"\xFF'"},
      {R"({"url":"\x"})",
       "failed to parse upload params: failed to decode response: parse error at line 1, column "
       "10: syntax error "
       "while parsing value - invalid string: forbidden character after backslash; last read: "
       "'\"\\x'"},
      {R"({"url":"u",})",
       "failed to parse upload params: failed to decode response: parse error at line 1, column "
       "12: syntax error "
       "while parsing object key - unexpected '}'; expected string literal"},
      {R"({"url" "u"})",
       "failed to parse upload params: failed to decode response: parse error at line 1, column "
       "10: syntax error "
       "while parsing object separator - unexpected string literal; expected ':'"},
      {R"("text")",
       "failed to parse upload params: failed to decode response: json: cannot unmarshal string "
       "into value "
       "of type UploadParams"},
      {"   ",
       "failed to parse upload params: failed to decode response: unexpected end of JSON input"},
      {R"({"x":)" + std::string(300, '[') + std::string(300, ']') + "}",
       "failed to parse upload params: failed to decode response: JSON nested deeper than 256 "
       "levels"},
  };
  for (const auto& c : cases) {
    body = c.body;
    auto params = cb.uploadParams(kCloudBuildsFile);
    std::string read;
    if (params) {
      read = params->method + " " + params->url;
      for (const auto& [k, v] : params->fields) read += " " + k + "=" + v;
    } else {
      read = params.error().message();
    }
    EXPECT_EQ(read, c.read) << c.body;
  }
}

}  // namespace
}  // namespace orvak::platform
