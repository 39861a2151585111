#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "logger/file_size.hpp"
#include "logger/logger.hpp"
#include "logger/mask.hpp"

namespace orvak::logger {
namespace {

TEST(MaskToken, HidesTheMiddleOfLongTokensAndShortTokensEntirely) {
  EXPECT_EQ(maskToken(""), "***");
  EXPECT_EQ(maskToken("123456789012"), "***");
  EXPECT_EQ(maskToken("1234567890123"), "12345678...0123");
  EXPECT_EQ(maskToken("abcdefghijklmnopqrstuvwxyz0123456789ABCD"), "abcdefgh...ABCD");
}

TEST(MaskURL, MasksUserInformationAndSecretParametersOnly) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"https://store/bucket/key", "https://store/bucket/key"},
      {"https://s3/b/"
       "k?X-Amz-Algorithm=AWS4-HMAC-SHA256&X-Amz-Credential=AKIA%2F20240101&X-Amz-Date="
       "20240101T000000Z"
       "&X-Amz-Expires=900&X-Amz-SignedHeaders=host&X-Amz-Security-Token=SECRET&X-Amz-Signature="
       "abcdef",
       "https://s3/b/"
       "k?X-Amz-Algorithm=AWS4-HMAC-SHA256&X-Amz-Credential=***&X-Amz-Date=20240101T000000Z"
       "&X-Amz-Expires=900&X-Amz-SignedHeaders=host&X-Amz-Security-Token=***&X-Amz-Signature=***"},
      {"u?monkey=1&token&a=b", "u?monkey=***&token&a=b"},
      {"u?&&Access_Token=x=y", "u?&&Access_Token=***"},
      {"u?", "u?"},
      // Names in any case, also when written with escapes; "sig" only as a whole name.
      {"https://h/o?SIG=abc&Signature=d&x%2Damz%2Dcredential=e&KEY=f&design=g",
       "https://h/o?SIG=***&Signature=***&x%2Damz%2Dcredential=***&KEY=***&design=g"},
      // User information before "@", with or without a password; the rest stays.
      {"https://user:password@host:9000/b/k?sig=s#frag", "https://***@host:9000/b/k?sig=***#frag"},
      {"http://token@host", "http://***@host"},
      {"https://a@b:c@host/p", "https://***@host/p"},
      // An "@" past the authority is no user information.
      {"https://host/p@q?x=a@b", "https://host/p@q?x=a@b"},
      {"/relative//path?key=1", "/relative//path?key=***"},
      // A fragment ends the query.
      {"https://h/o?a=1#token=x", "https://h/o?a=1#token=x"},
  };
  for (const auto& c : cases) EXPECT_EQ(maskURL(c.in), c.want) << c.in;
}

TEST(MaskURL, MasksAURLInsideAMessageAsWrittenAndQuoted) {
  const std::string url = "https://u:p@h/k?sig=s\n";
  EXPECT_EQ(maskURLIn("Put \"https://u:p@h/k?sig=s\\n\": parse https://u:p@h/k?sig=s\n", url),
            "Put \"https://***@h/k?sig=***\": parse https://***@h/k?sig=***");
  EXPECT_EQ(maskURLIn("nothing here", url), "nothing here");
  EXPECT_EQ(maskURLIn("invalid character \"u:p@bad host\" in host name", "http://u:p@bad host/x"),
            "invalid character \"***@bad host\" in host name");
  EXPECT_EQ(maskURLIn("https://h/a and https://h/a", "https://h/a"), "https://h/a and https://h/a");
}

TEST(FormatFileSize, PowersOf1024) {
  struct Case {
    int64_t in;
    std::string want;
  } cases[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1.0 KB"},
      {1536, "1.5 KB"},
      {1048575, "1024.0 KB"},
      {1048576, "1.0 MB"},
      {5368709120, "5.0 GB"},
      {std::numeric_limits<int64_t>::max(), "8.0 EB"},
      {-5, "-5 B"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatFileSize(c.in), c.want) << c.in;
}

TEST(Logger, MarkersStreamsAndVerboseSwitch) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  auto quiet = consoleLogger(false);
  quiet->info("hello {}", "world");
  quiet->success("done");
  quiet->warning("careful");
  quiet->progress("working");
  quiet->error("broken {}", 42);
  quiet->debug("hidden");
  quiet->debugURL("hidden");
  quiet->debugToken("hidden");
  quiet->debugSensitive("hidden");
  auto loud = consoleLogger(true);
  loud->debug("d");
  loud->debugURL("u");
  loud->debugToken("t");
  loud->debugSensitive("s");
  std::string out = ::testing::internal::GetCapturedStdout();
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(out,
            "ℹ️  hello world\n✅ done\n⚠️  careful\n🔄 working\n"
            "🔧 Debug: d\n🌐 Debug: u\n🔑 Debug: t\n🔒 Debug: s\n");
  EXPECT_EQ(err, "❌ broken 42\n");
}

}  // namespace
}  // namespace orvak::logger
