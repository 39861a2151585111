// Single-request and multipart transfers against an in-process cloud-builds service and store.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "checksum/crc64nvme.hpp"
#include "checksum/crc64nvme_combine.hpp"
#include "logger/file_size.hpp"
#include "logger/logger.hpp"
#include "support/client_options.hpp"
#include "support/fake_cloud.hpp"
#include "support/recording_observer.hpp"
#include "support/settings_guard.hpp"
#include "support/temp_dir.hpp"
#include "upload/file_body.hpp"
#include "upload/file_uploader.hpp"
#include "upload/part_retry.hpp"
#include "upload/scanner.hpp"
#include "util/path.hpp"

namespace orvak::upload {
namespace {

using testing::FakeCloud;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

class TransferTest : public ::testing::Test {
 protected:
  void SetUp() override { cloud.start(); }
  std::shared_ptr<FileUploader> uploader(UploadTimeouts timeouts = {}, UploadLimits limits = {}) {
    auto cfg = cloud.config();
    return std::make_shared<FileUploader>(
        std::make_shared<platform::Client>(cfg, logger::consoleLogger(false)), cfg, timeouts,
        observer, limits);
  }
  // The engine with its sizes cut by 1,024: files above 100 KiB go in parts of 5 KiB.
  static UploadLimits smallLimits() {
    return UploadLimits{.singleRequestMax = 102'400, .minPartSize = 5'120};
  }
  std::shared_ptr<FileUploader> smallUploader(UploadTimeouts timeouts = {}) {
    return uploader(timeouts, smallLimits());
  }
  // Part retries wait a millisecond or two instead of seconds.
  static UploadTimeouts quickPartRetries() {
    UploadTimeouts t;
    t.partRetryBackoff = std::chrono::milliseconds(1);
    return t;
  }
  // Scans `dir/<root>` so the files carry their checksums; the scan's events are dropped.
  std::vector<UploadFile> scan(FileUploader& up, const std::string& root) {
    scannedRoot = util::baseName(dir.at(root));
    auto files = scanFiles(dir.at(root), up.observer());
    observer.clear();
    return *files;
  }
  // A sparse file of the given size with a few non-zero bytes.
  std::string sparse(const std::string& rel, int64_t size) {
    std::string path = dir.write(rel, "");
    std::filesystem::resize_file(path, static_cast<uintmax_t>(size));
    overwrite(path, 0, "head");
    overwrite(path, size - 4, "tail");
    return path;
  }
  // Writes `bytes` at `offset` of an existing file.
  static void overwrite(const std::string& path, int64_t offset, const std::string& bytes) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(offset);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    EXPECT_TRUE(f.good()) << path;
  }

  // The build and, once a folder was scanned, its name as the base path.
  UploadTarget target() const { return UploadTarget{FakeCloud::kBuildID, scannedRoot}; }

  testing::RecordingObserver observer;
  testing::SettingsGuard settings;
  FakeCloud cloud;
  testing::TempDir dir;
  std::string scannedRoot;
};

TEST_F(TransferTest, SingleRequestSendsTheFileAsItIs) {
  dir.write("My Game/Data/a&b c+d.json", R"({"level":1})");
  auto up = uploader();
  auto files = scan(*up, "My Game");
  auto s = up->uploadFile(files[0], target());
  ASSERT_TRUE(s.has_value()) << s.error().message();

  auto params = cloud.server.requestsTo("/cloud-builds/s3/params").at(0);
  EXPECT_EQ(params.target,
            "/cloud-builds/s3/"
            "params?filename=a%26b+c%2Bd.json&metadata%5BbasePath%5D=My+Game&metadata%5BbuildId%5D="
            "build-0123456789&metadata%5Bname%5D=a%26b+c%2Bd.json&metadata%5BrelativePath%5D=My+"
            "Game%2FData%2Fa%26b+"
            "c%2Bd.json&metadata%5Btype%5D=application%2Fjson&type=application%2Fjson");
  auto put = cloud.server.requestsTo("/storage/").at(0);
  EXPECT_EQ(put.method, "PUT");
  EXPECT_EQ(put.header("Content-Type"), "application/json");
  EXPECT_EQ(put.header("Content-Length"), "11");
  EXPECT_FALSE(put.hasHeader("Transfer-Encoding"));
  EXPECT_FALSE(put.hasHeader("Authorization"));
  EXPECT_FALSE(put.hasHeader("User-Agent"));
  EXPECT_EQ(put.body, R"({"level":1})");
  auto stored = cloud.objects().at("build-0123456789/My Game/Data/a&b c+d.json");
  EXPECT_EQ(stored.size, 11);
  EXPECT_EQ(observer.text(),
            "fileStep uploading My Game/Data/a&b c+d.json\n"
            "fileStep requestingParams My Game/Data/a&b c+d.json\n"
            "fileStep detailsDone My Game/Data/a&b c+d.json\n"
            "fileStep paramsReceived My Game/Data/a&b c+d.json\n"
            "fileStep sending My Game/Data/a&b c+d.json\n");
}

TEST_F(TransferTest, SingleRequestFailures) {
  dir.write("Game/a.bin", "abc");
  auto up = uploader();
  auto files = scan(*up, "Game");

  cloud.failStoragePuts = 1;
  cloud.storageStatus = 403;
  cloud.storageBody = "<Error><Code>AccessDenied</Code></Error>";
  EXPECT_EQ(up->uploadFile(files[0], target()).error().message(),
            "upload failed with status 403: <Error><Code>AccessDenied</Code></Error>");

  // The file changed after the scan: never sent as something else than what was registered.
  dir.write("Game/a.bin", "xyz");
  auto changed = up->uploadFile(files[0], target());
  ASSERT_FALSE(changed.has_value());
  EXPECT_THAT(changed.error().message(),
              HasSubstr("the file changed since it was scanned (checksum"));
  dir.write("Game/a.bin", "ab");
  EXPECT_EQ(up->uploadFile(files[0], target()).error().message(),
            "failed to read file: read " + dir.at("Game/a.bin") +
                ": the file changed since it was scanned (size 2 bytes instead of 3)");
  std::remove(dir.at("Game/a.bin").c_str());
  EXPECT_EQ(up->uploadFile(files[0], target()).error().message(),
            "failed to read file: open " + dir.at("Game/a.bin") + ": no such file or directory");
  EXPECT_TRUE(cloud.objects().empty());
}

TEST(FileWindowBody, AFileThatShrinksWhileItIsSentFailsTheRead) {
  testing::TempDir dir;
  std::string path = dir.write("a.bin", "0123456789");
  auto body = FileWindowBody::open(path, 0, 10, 10);
  ASSERT_TRUE(body.has_value());
  char buf[4];
  ASSERT_EQ(*(*body)->read(buf, 4), 4u);
  std::filesystem::resize_file(path, 4);
  auto n = (*body)->read(buf, 4);
  ASSERT_FALSE(n.has_value());
  EXPECT_EQ(
      n.error().message(),
      "read " + path + ": the file changed since it was scanned (expected 10 bytes, found 4)");
  ASSERT_TRUE((*body)->rewind());
  EXPECT_EQ(*(*body)->read(buf, 4), 4u);  // a retry reads from the start again
}

TEST_F(TransferTest, StorageThatStallsPastTheDeadlineTimesOut) {
  dir.write("Game/a.bin", "abc");
  UploadTimeouts t;
  t.storageExchange = std::chrono::milliseconds(300);
  auto up = uploader(t);
  auto files = scan(*up, "Game");
  cloud.holdStorage = true;
  auto s = up->uploadFile(files[0], target());
  cloud.storageGate.open();
  EXPECT_EQ(s.error().message(), "upload timeout for Game/a.bin after 30 minutes");
}

TEST_F(TransferTest, FallbackBasePathWhenNoNameIsSet) {
  dir.write("x/a.bin", "abc");
  auto up = uploader();
  UploadFile file{dir.at("x/a.bin"), "MyGame/a.bin", 3, "application/octet-stream", ""};
  ASSERT_TRUE(up->uploadFile(file, target()).has_value());
  file.relativePath = "/a.bin";
  ASSERT_TRUE(up->uploadFile(file, target()).has_value());
  EXPECT_TRUE(observer.has("fileStep rootFallback MyGame/a.bin MyGame")) << observer.text();
  EXPECT_TRUE(observer.has("fileStep rootFallback /a.bin .")) << observer.text();
  EXPECT_THAT(cloud.server.requestsTo("/cloud-builds/s3/params").at(0).target,
              HasSubstr("metadata%5BbasePath%5D=MyGame&"));
}

TEST(PartPlan, Arithmetic) {
  struct Case {
    int64_t size, partSize, parts, last;
  } cases[] = {
      {104'857'601, 5'242'880, 21, 1},
      {110'100'480, 5'242'880, 21, 5'242'880},
      {52'423'557'120, 5'242'880, 9'999, 5'242'880},
      {52'423'557'121, 5'242'881, 9'999, 5'232'883},
      {107'374'182'400, 10'738'493, 9'999, 10'729'386},
  };
  for (const auto& c : cases) {
    PartPlan p = planParts(c.size);
    EXPECT_EQ(p.partSize, c.partSize) << c.size;
    EXPECT_EQ(p.partCount, c.parts) << c.size;
    EXPECT_EQ(p.lastPartSize, c.last) << c.size;
    EXPECT_EQ(p.offset(p.partCount) + p.length(p.partCount), c.size);
  }
}

// The engine with its sizes cut by 1,024 sends a file as the real one does: one request up to the
// threshold, above it 21 parts (the last of 1 byte), five at most in flight, then the completion
// with every part's eTag in order.
TEST_F(TransferTest, TheThresholdAndAMultipartUpload) {
  sparse("Big/exact.bin", 102'400);
  sparse("Big/over.bin", 102'401);
  auto up = smallUploader();
  auto files = scan(*up, "Big");
  cloud.awaitPartsInFlight = 2;
  ASSERT_TRUE(up->uploadFile(files[0], target()).has_value());
  auto s = up->uploadFile(files[1], target());
  std::string out = observer.text();
  ASSERT_TRUE(s.has_value()) << s.error().message();

  EXPECT_EQ(cloud.server.requestsTo("/storage/").size(), 1u);  // exact.bin in one request
  EXPECT_EQ(cloud.server.requestsTo("/part/").size(), 21u);
  // Parts go out at once, so "/part/upload-1/1" as a prefix would also find parts 10 to 19 first.
  auto requestAt = [&](const std::string& path) {
    for (auto& r : cloud.server.requestsTo(path))
      if (r.path == path) return r;
    ADD_FAILURE() << "no request to " << path;
    return testing::RecordedRequest{};
  };
  EXPECT_EQ(requestAt("/part/upload-1/1").header("Content-Length"), "5120");
  EXPECT_EQ(requestAt("/part/upload-1/21").header("Content-Length"), "1");
  EXPECT_LE(cloud.maxPartsInFlight.load(), 5);
  EXPECT_GE(cloud.maxPartsInFlight.load(), 2);
  auto objects = cloud.objects();
  EXPECT_EQ(objects.at("build-0123456789/Big/over.bin").size, 102'401);
  EXPECT_EQ(objects.at("build-0123456789/Big/over.bin").crc, *decodeCRC64NVME(files[1].crc64nvme));
  EXPECT_EQ(objects.at("build-0123456789/Big/exact.bin").crc, *decodeCRC64NVME(files[0].crc64nvme));

  auto create = cloud.server.requestsTo("/cloud-builds/s3/multipart").at(0);
  EXPECT_EQ(
      create.body,
      R"({"filename":"over.bin","metadata":{"basePath":"Big","buildId":"build-0123456789","name":"over.bin",)"
      R"("relativePath":"Big/over.bin","type":"application/octet-stream"},"type":"application/octet-stream"})");
  auto partURL = requestAt("/cloud-builds/s3/multipart/upload-1/1");
  EXPECT_EQ(partURL.target,
            "/cloud-builds/s3/multipart/upload-1/"
            "1?buildId=build-0123456789&key=build-0123456789%2FBig%2Fover.bin");
  auto complete = cloud.server.requestsTo("/cloud-builds/s3/multipart/upload-1/complete").at(0);
  std::string parts;
  for (int n = 1; n <= 21; ++n)
    parts += (n > 1 ? "," : "") + fmt::format(R"({{"ETag":"etag-{}","PartNumber":{}}})", n, n);
  EXPECT_EQ(complete.body, R"({"parts":[)" + parts + "]}");

  EXPECT_THAT(out, HasSubstr("fileStep multipartUploading Big/over.bin\n"
                             "fileStep multipartCreated Big/over.bin upload-1 "
                             "build-0123456789/Big/over.bin\n"
                             "fileStep multipartStarting Big/over.bin upload-1\n"));
  EXPECT_THAT(out, HasSubstr("partStep sending Big/over.bin 21\n"));
  EXPECT_THAT(out, HasSubstr("partStep stored Big/over.bin 21 etag-21\n"));
  // The file is reported as completing once every part is stored, before the platform answers.
  const long completing = observer.indexOf("completing Big/over.bin");
  ASSERT_GE(completing, 0);
  EXPECT_EQ(observer.count("completing "), 1u);
  for (int n = 1; n <= 21; ++n) {
    const long part = observer.indexOf(fmt::format("partDone Big/over.bin {}/21", n));
    EXPECT_GE(part, 0) << n;
    EXPECT_LT(part, completing) << n;
  }
  EXPECT_LT(completing, observer.indexOf("fileStep multipartAccepted Big/over.bin upload-1 "
                                         "build-0123456789/Big/over.bin"));
  EXPECT_THAT(out, ::testing::EndsWith("fileStep multipartAccepted Big/over.bin upload-1 "
                                       "build-0123456789/Big/over.bin\n"
                                       "fileStep multipartCompleted Big/over.bin\n"));
  PartPlan plan = planParts(102'401, 5'120);
  EXPECT_EQ(plan.partCount, 21);
  EXPECT_EQ(plan.lastPartSize, 1);
}

// A transport in front of the real one that counts what goes through it; the real backend
// reports the body bytes as it sends them.
class CountingTransport : public http::HttpTransport {
 public:
  util::Result<http::HttpResponse> roundTrip(const http::HttpRequest& request) override {
    ++requests;
    if (request.body && request.onBodySent) storageRequests += 1;
    return real_->roundTrip(request);
  }
  int requests = 0;
  int storageRequests = 0;

 private:
  std::unique_ptr<http::HttpTransport> real_ = http::systemTransport({});
};

// The client sends through the transport it is given, and every storage request of a single
// or multipart file reports its body's bytes as the file's.
TEST_F(TransferTest, StorageRequestsReportTheirBytesThroughTheGivenTransport) {
  dir.write("Game/a.bin", "abc");
  sparse("Game/over.bin", 102'401);
  auto cfg = cloud.config();
  auto transport = std::make_unique<CountingTransport>();
  CountingTransport* seen = transport.get();
  auto up = std::make_shared<FileUploader>(
      std::make_shared<platform::Client>(cfg, logger::consoleLogger(false), std::move(transport)),
      cfg, UploadTimeouts{}, observer,
      UploadLimits{.singleRequestMax = 102'400, .minPartSize = 5'120});
  auto files = scan(*up, "Game");
  ASSERT_EQ(files.size(), 2u);
  for (const auto& f : files) ASSERT_TRUE(up->uploadFile(f, target()).has_value());
  EXPECT_EQ(observer.bytesOf("Game/a.bin"), 3);
  EXPECT_EQ(observer.bytesOf("Game/over.bin"), 102'401);
  EXPECT_EQ(seen->storageRequests, 1 + 21);
  EXPECT_GT(seen->requests, seen->storageRequests);  // the cloud-builds calls went through it too
}

TEST(CRC64NVMECombine, PartsGiveTheWholeFile) {
  std::string data = "the quick brown fox jumps over the lazy dog, several times over";
  for (size_t cut : {size_t{0}, size_t{1}, size_t{7}, size_t{32}, data.size()}) {
    uint64_t a = checksum::crc64nvme(0, data.data(), cut);
    uint64_t b = checksum::crc64nvme(0, data.data() + cut, data.size() - cut);
    EXPECT_EQ(checksum::crc64nvmeCombine(a, b, static_cast<int64_t>(data.size() - cut)),
              checksum::crc64nvme(0, data.data(), data.size()));
  }
}

// The real limits: a file of exactly 100 MiB goes in one request, one byte more makes a multipart
// upload of 21 parts of 5 MiB. The service refuses every part's URL (an answer not tried again),
// so the larger file's parts are counted without moving their bytes.
TEST_F(TransferTest, TheRealThresholdOfOneRequest) {
  sparse("Big/exact.bin", 104'857'600);
  sparse("Big/over.bin", 104'857'601);
  testing::RecordingObserver verbose(/*debug=*/true);
  auto cfg = cloud.config();
  auto up = std::make_shared<FileUploader>(
      std::make_shared<platform::Client>(cfg, logger::consoleLogger(false)), cfg, UploadTimeouts{},
      verbose);
  scannedRoot = "Big";
  auto files = *scanFiles(dir.at("Big"), up->observer());
  ASSERT_EQ(files.size(), 2u);
  ASSERT_EQ(files[0].relativePath, "Big/exact.bin");
  cloud.failPartURLs = 21;
  cloud.partURLStatus = 404;
  verbose.clear();

  auto exact = up->uploadFile(files[0], target());
  ASSERT_TRUE(exact.has_value()) << exact.error().message();
  ASSERT_EQ(cloud.server.requestsTo("/storage/").size(), 1u);
  EXPECT_EQ(cloud.server.requestsTo("/storage/").at(0).header("Content-Length"), "104857600");
  EXPECT_EQ(cloud.objects().at("build-0123456789/Big/exact.bin").crc,
            *decodeCRC64NVME(files[0].crc64nvme));
  EXPECT_TRUE(cloud.server.requestsTo("/cloud-builds/s3/multipart").empty());

  auto over = up->uploadFile(files[1], target());
  ASSERT_FALSE(over.has_value());
  EXPECT_THAT(over.error().message(),
              StartsWith("multipart upload completed with 21 errors: [failed to get signed URL "
                         "for part "));
  EXPECT_EQ(cloud.server.requestsTo("/cloud-builds/s3/multipart").size(), 1u + 21u);
  const auto partURLs = cloud.server.requestsTo("/cloud-builds/s3/multipart/upload-1/");
  for (int n = 1; n <= 21; ++n) {
    const std::string path = fmt::format("/cloud-builds/s3/multipart/upload-1/{}", n);
    EXPECT_EQ(std::count_if(partURLs.begin(), partURLs.end(),
                            [&path](const auto& r) { return r.path == path; }),
              1)
        << n;
  }
  EXPECT_TRUE(cloud.server.requestsTo("/part/").empty());
  EXPECT_EQ(cloud.server.requestsTo("/storage/").size(), 1u);
  std::string out = verbose.text();
  EXPECT_THAT(out, HasSubstr("fileStep multipartUploading Big/over.bin\n"));
  EXPECT_THAT(out, HasSubstr("debug: Multipart upload: 21 parts of " +
                             logger::formatFileSize(5'242'880) + " each"));
  EXPECT_THAT(out, HasSubstr("debug: Last part size: " + logger::formatFileSize(1)));
}

TEST_F(TransferTest, PartFailuresFailTheFileAfterEveryPartWasTried) {
  sparse("Big/over.bin", 102'401);
  auto up = smallUploader(quickPartRetries());
  auto files = scan(*up, "Big");

  cloud.omitETag = true;
  auto noETag = up->uploadFile(files[0], target());
  cloud.omitETag = false;
  cloud.failPart(3, kPartTries);  // two parts fail every try
  cloud.failPart(9, kPartTries);
  cloud.storageStatus = 503;
  cloud.storageBody = "slow down";
  auto statusFailure = up->uploadFile(files[0], target());
  cloud.omitPartURL = true;
  auto noURL = up->uploadFile(files[0], target());
  std::string out = observer.text();

  ASSERT_FALSE(noETag.has_value());
  EXPECT_THAT(noETag.error().message(),
              StartsWith("multipart upload completed with 21 errors: [failed to upload part "));
  EXPECT_THAT(noETag.error().message(), HasSubstr(": no ETag in response headers "));
  ASSERT_FALSE(statusFailure.has_value());
  EXPECT_THAT(statusFailure.error().message(),
              StartsWith("multipart upload completed with 2 errors: [failed to upload part "));
  EXPECT_THAT(statusFailure.error().message(),
              HasSubstr(": part upload failed with status 503: slow down"));
  EXPECT_EQ(cloud.server.requestsTo("/part/upload-2/3").size(), size_t{kPartTries});
  EXPECT_EQ(cloud.server.requestsTo("/part/upload-2/10").size(), 1u);
  EXPECT_THAT(out, HasSubstr("partStep failed Big/over.bin "));
  ASSERT_FALSE(noURL.has_value());
  EXPECT_THAT(
      noURL.error().message(),
      HasSubstr("failed to get signed URL for part 1: no URL in signed URL response for part 1"));
  EXPECT_THAT(out, HasSubstr("partStep urlFailed Big/over.bin 1: no URL in signed URL "
                             "response for part 1\n"));
  EXPECT_EQ(cloud.server.requestsTo("/cloud-builds/s3/multipart/upload-1/complete").size(), 0u);
  EXPECT_TRUE(cloud.objects().empty());
}

// The store's ETag goes back in the completion as the store wrote it, less a strong tag's
// quotes; one that is empty once its quotes are gone fails the part like a missing one.
TEST_F(TransferTest, PartETagsGoBackAsTheStoreWroteThem) {
  sparse("Big/over.bin", 102'401);
  auto up = smallUploader(quickPartRetries());
  auto files = scan(*up, "Big");
  struct Case {
    const char* header;
    const char* completed;  // empty: the parts fail
  };
  const Case cases[] = {
      {"\"etag-#\"", "etag-#"},
      {"etag-#", "etag-#"},
      {"W/\"etag-#\"", "W/\"etag-#\""},
      {"\"\"", ""},
      {"\"", ""},
  };
  for (const auto& c : cases) {
    cloud.partETag = c.header;
    cloud.completedETag = c.completed;
    auto done = up->uploadFile(files[0], target());
    if (*c.completed != '\0') {
      EXPECT_TRUE(done.has_value()) << c.header << ": " << done.error().message();
      continue;
    }
    ASSERT_FALSE(done.has_value()) << c.header;
    EXPECT_THAT(done.error().message(),
                StartsWith("multipart upload completed with 21 errors: [failed to upload part "))
        << c.header;
    EXPECT_THAT(done.error().message(), HasSubstr(": no ETag in response headers ")) << c.header;
  }
  const auto calls = cloud.server.requestsTo("/cloud-builds/s3/multipart/");
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                          [](const auto& r) { return r.path.ends_with("/complete"); }),
            3);  // only the parts with a tag are completed
}

// Within one upload, a part's failed try is tried again in place (the others go on), up to five
// tries; an answer that can't pass by trying again fails the part at once.
TEST_F(TransferTest, FailedTriesOfAPartAreRetriedInPlace) {
  sparse("Big/over.bin", 102'401);  // 21 parts of the small limits
  auto files = scan(*smallUploader(), "Big");
  struct Case {
    const char* name;
    int putStatus;
    int putFailures;  // of part 7's PUT
    int urlFailures;  // of the first part URL requests, answered urlStatus
    int urlStatus;
    bool succeeds;
    size_t part7Puts;
    size_t retries;          // reported to the observer
    const char* line;        // in the reports or the output
    int urlAlwaysFails = 0;  // the part whose every URL request is answered urlStatus
  };
  const Case cases[] = {
      {"503 twice", 503, 2, 0, 0, true, 3, 2,
       "retry Big/over.bin part 7/21 in 1ms: part upload failed with status 503: busy\n"},
      {"429 once", 429, 1, 0, 0, true, 2, 1,
       "retry Big/over.bin part 7/21 in 1ms: part upload failed with status 429: busy\n"},
      {"408 once", 408, 1, 0, 0, true, 2, 1,
       "part 7/21 in 1ms: part upload failed with status 408: busy\n"},
      // A part's URL is a platform call, tried as every one is (five tries): the part itself is
      // not tried again for it.
      {"part URL 500 twice", 0, 0, 2, 500, true, 1, 0, "partStep urlReceived Big/over.bin 1\n"},
      {"part URL 429 four times", 0, 0, 4, 429, true, 1, 0,
       "partStep urlReceived Big/over.bin 1\n"},
      {"part 7's URL 500 on every try", 0, 0, 0, 500, false, 0, 0,
       "partStep urlFailed Big/over.bin 7: failed to parse signed URL response: API request "
       "failed with status 500: {\"message\":\"part URL refused\"}\n",
       7},
      {"503 on every try", 503, kPartTries, 0, 0, false, 5, 4,
       "part 7/21 in 8ms: part upload failed with status 503: busy\n"},
      {"403 is not retried", 403, 1, 0, 0, false, 1, 0,
       "partStep failed Big/over.bin 7: part upload failed with status 403: busy\n"},
      {"404 of a part URL is not retried", 0, 0, 1, 404, false, 1, 0,
       "partStep urlFailed Big/over.bin "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeCloud fresh;
    fresh.start();
    fresh.storageStatus = c.putStatus;
    fresh.storageBody = "busy";
    fresh.failPart(7, c.putFailures);
    fresh.failPartURLs = c.urlFailures;
    fresh.partURLStatus = c.urlStatus;
    fresh.failURLsOfPart = c.urlAlwaysFails;
    auto cfg = fresh.config();
    testing::RecordingObserver observer;
    // The platform's tries (with waits of a millisecond) for the part URLs.
    auto up = std::make_shared<FileUploader>(
        std::make_shared<platform::Client>(cfg, logger::consoleLogger(false),
                                           testing::quickRetries()),
        cfg, quickPartRetries(), observer, smallLimits());
    auto s = up->uploadFile(files[0], target());
    // No part's URL is asked for more often than the platform call's five tries: the part is not
    // tried again in place for a URL it could not have.
    std::map<std::string, size_t> urlsOfPart;
    for (const auto& req : fresh.server.requestsTo("/cloud-builds/s3/multipart/upload-1/"))
      ++urlsOfPart[req.path];
    for (const auto& [path, asked] : urlsOfPart) EXPECT_LE(asked, 5u) << path;
    if (c.urlAlwaysFails != 0) {
      EXPECT_EQ(
          urlsOfPart["/cloud-builds/s3/multipart/upload-1/" + std::to_string(c.urlAlwaysFails)],
          5u);
    }

    EXPECT_EQ(s.has_value(), c.succeeds) << (s ? "" : s.error().message());
    EXPECT_THAT(observer.text(), HasSubstr(c.line));
    EXPECT_EQ(observer.count("retry"), c.retries) << observer.text();
    EXPECT_EQ(fresh.server.requestsTo("/cloud-builds/s3/multipart").size() -
                  fresh.server.requestsTo("/cloud-builds/s3/multipart/").size(),
              1u);  // one upload: the retries stay within it
    EXPECT_EQ(fresh.server.requestsTo("/part/upload-1/7").size(), c.part7Puts);
    if (c.succeeds) {
      // Every other part went once; the object is the file.
      EXPECT_EQ(fresh.server.requestsTo("/part/").size(), 20 + c.part7Puts);
      EXPECT_EQ(fresh.objects().at("build-0123456789/Big/over.bin").crc,
                *decodeCRC64NVME(files[0].crc64nvme));
      EXPECT_EQ(observer.count("failure"), 0u) << observer.text();
    } else {
      EXPECT_TRUE(fresh.objects().empty());
      EXPECT_EQ(fresh.server.requestsTo("/cloud-builds/s3/multipart/upload-1/complete").size(), 0u);
      if (c.putFailures > 0) {
        EXPECT_THAT(
            s.error().message(),
            StartsWith("multipart upload completed with 1 errors: [failed to upload part 7: "
                       "part upload failed with status "));
        EXPECT_EQ(fresh.server.requestsTo("/part/").size(),
                  20 + c.part7Puts);  // the other parts all went
      }
    }
  }
}

TEST_F(TransferTest, AMultipartFileThatChangedIsNotCompleted) {
  std::string path = sparse("Big/over.bin", 102'401);
  auto up = smallUploader();
  auto files = scan(*up, "Big");
  overwrite(path, 50'000, "CHANGED");
  auto s = up->uploadFile(files[0], target());
  ASSERT_FALSE(s.has_value());
  EXPECT_THAT(s.error().message(), HasSubstr("the file changed since it was scanned (checksum"));
  EXPECT_EQ(cloud.server.requestsTo("/cloud-builds/s3/multipart/upload-1/complete").size(), 0u);
}

}  // namespace
}  // namespace orvak::upload

namespace orvak::upload {
namespace {

// The target's deadline bounds every storage request of the file, and a part cut by it is not
// tried again: the call returns by itself once the deadline passed.
TEST_F(TransferTest, ADeadlineHandedDownCutsThePartsAndEndsTheirTries) {
  sparse("Game/big.bin", 102'401);
  auto up = smallUploader(quickPartRetries());
  auto files = scan(*up, "Game");
  cloud.holdStorage = true;
  UploadTarget bounded = target();
  bounded.deadline = http::Clock::now() + std::chrono::milliseconds(300);
  auto s = up->uploadFile(files[0], bounded);
  cloud.storageGate.open();
  ASSERT_FALSE(s.has_value());
  EXPECT_THAT(s.error().message(), HasSubstr("part upload timeout after 30 minutes"));
  EXPECT_THAT(observer.text(), Not(HasSubstr("retry Game/big.bin part")));
  EXPECT_LE(cloud.server.requestsTo("/part/").size(), 5u);  // the first five parts, once each
}

}  // namespace
}  // namespace orvak::upload
