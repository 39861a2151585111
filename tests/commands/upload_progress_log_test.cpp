// The progress line of an upload whose output is a log (a pipe, as in CI): every interval and
// once at the end, the bytes sent of the total, their share, the rate, the time left and the
// files done, in quiet mode too; run with the time scale, so the 30 seconds between lines last
// a fraction of a second.

#include <algorithm>
#include <cmath>
#include <optional>
#include <regex>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/cli_fixture.hpp"
#include "support/fake_cloud.hpp"

namespace orvak::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr int kLogFiles = 160;           // five rounds of the 32 files in flight
constexpr int64_t kLogFileSize = 65536;  // 10.0 MB in all

// A file size as the line writes it ("1.5 MB") in bytes, roughly.
double sizeBytes(const std::string& value, const std::string& unit) {
  static const std::string kUnits[] = {"B", "KB", "MB", "GB", "TB"};
  double bytes = std::stod(value);
  for (const std::string& u : kUnits) {
    if (u == unit) return bytes;
    bytes *= 1024;
  }
  ADD_FAILURE() << "unit " << unit;
  return 0;
}

// "1m5s", "12s", "0s" in seconds.
double durationSeconds(const std::string& text) {
  double seconds = 0;
  std::smatch m;
  for (std::string rest = text; std::regex_search(rest, m, std::regex(R"((\d+)([hms]))"));
       rest = m.suffix()) {
    const double n = std::stod(m[1]);
    seconds += m[2] == "h" ? n * 3600 : m[2] == "m" ? n * 60 : n;
  }
  return seconds;
}

struct LogLine {
  double sent = 0, total = 0, percent = 0, rate = 0;
  std::optional<double> left;  // seconds
  int filesDone = 0, filesTotal = 0, filesFailed = 0;
  std::string text;
};

// Every progress line of the output, each checked for its form.
std::vector<LogLine> logLines(const std::string& out) {
  static const std::regex kLine(
      R"(🔄 Sent ([\d.]+) (B|KB|MB|GB) of ([\d.]+) (B|KB|MB|GB) \((\d+\.\d)%\) at ([\d.]+) (B|KB|MB|GB)/s, (?:time left unknown|stopped|(\S+) left), files (\d+)/(\d+)(?:, (\d+) failed)?)");
  std::vector<LogLine> lines;
  std::istringstream in(out);
  for (std::string text; std::getline(in, text);) {
    if (!text.starts_with("🔄 Sent ")) continue;
    std::smatch m;
    if (!std::regex_match(text, m, kLine)) {
      ADD_FAILURE() << "not a progress line: " << text;
      continue;
    }
    LogLine line;
    line.text = text;
    line.sent = sizeBytes(m[1], m[2]);
    line.total = sizeBytes(m[3], m[4]);
    line.percent = std::stod(m[5]);
    line.rate = sizeBytes(m[6], m[7]);
    if (m[8].matched) line.left = durationSeconds(m[8]);
    line.filesDone = std::stoi(m[9]);
    line.filesTotal = std::stoi(m[10]);
    if (m[11].matched) line.filesFailed = std::stoi(m[11]);
    lines.push_back(line);
  }
  return lines;
}

class UploadProgressLogTest : public CliTest {
 protected:
  void SetUp() override {
    cloud.start();
    work.write("Game/game.exe", std::string(kLogFileSize, 'x'));
    for (int i = 1; i < kLogFiles; ++i)
      work.write("Game/Data/chunk" + std::to_string(i) + ".pak", std::string(kLogFileSize, 'y'));
  }
  RunResult upload(std::vector<std::string> extra) {
    auto env = cloud.cliEnv();
    env["ORVAK_TEST_TIME_SCALE"] = "0.02";  // 30 seconds between lines become 0.6 s
    return run(uploadArgsOf("Game", extra), env);
  }
  FakeCloud cloud;
};

TEST_F(UploadProgressLogTest, PipedALineEveryIntervalAndOneAtTheEndQuietOrNot) {
  // Each storage request takes a quarter second: the transfer lasts more than two intervals.
  cloud.storageDelayMs = 250;
  for (bool quiet : {false, true}) {
    SCOPED_TRACE(quiet ? "quiet" : "plain");
    auto r = upload(quiet ? std::vector<std::string>{"-q"} : std::vector<std::string>{});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const auto lines = logLines(r.out);
    ASSERT_GE(lines.size(), 2u) << r.out;

    const double total = static_cast<double>(kLogFiles) * kLogFileSize;
    double lastPercent = 0;
    int lastFiles = 0;
    for (const LogLine& line : lines) {
      SCOPED_TRACE(line.text);
      EXPECT_EQ(line.total, total);
      EXPECT_EQ(line.filesTotal, kLogFiles);
      // The share is of the bytes, as the line says them (to a tenth of their unit).
      EXPECT_NEAR(line.percent, 100 * line.sent / total, 0.6);
      EXPECT_GE(line.percent, lastPercent);
      EXPECT_GE(line.filesDone, lastFiles);
      lastPercent = line.percent;
      lastFiles = line.filesDone;
      if (line.sent < total && line.rate > 0) {
        // The time left is what remains at the rate the line gives.
        ASSERT_TRUE(line.left.has_value());
        const double expected = (total - line.sent) / line.rate;
        EXPECT_NEAR(*line.left, expected, 1 + 0.2 * expected);
      }
    }
    // While files were still going up, a line had bytes moving; the last one is the end.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end() - 1, [](const LogLine& line) {
      return line.filesDone < kLogFiles && line.rate > 0;
    })) << r.out;
    EXPECT_THAT(lines.back().text, StartsWith("🔄 Sent 10.0 MB of 10.0 MB (100.0%) at "));
    EXPECT_THAT(lines.back().text, ::testing::EndsWith(", 0s left, files 160/160"));

    // The end line follows the transfer and comes before the summary; in a plain run the
    // per-file lines and the periodic "📊 Progress" lines are there as ever.
    const size_t end = r.out.rfind(lines.back().text);
    const size_t summary = r.out.find("✅ Build uploaded successfully!");
    ASSERT_NE(summary, std::string::npos);
    EXPECT_LT(end, summary);
    if (quiet) continue;
    EXPECT_LT(r.out.find("🎉 All 160 files uploaded successfully!"), end);
    size_t perFile = 0;
    for (size_t at = r.out.find("✅ Successfully uploaded Game/"); at != std::string::npos;
         at = r.out.find("✅ Successfully uploaded Game/", at + 1))
      ++perFile;
    EXPECT_EQ(perFile, static_cast<size_t>(kLogFiles));
    EXPECT_THAT(r.out, HasSubstr("\n📊 Progress: "));
  }
}

TEST_F(UploadProgressLogTest, AFailedUploadEndsWithWhereItStoppedAndJsonHasNoLine) {
  // One file refused every time: its tries fail, and the last line counts it.
  cloud.failFile("chunk7.pak", 1000);
  auto r = upload({});
  ASSERT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err, HasSubstr("Error: complete upload failed: "));
  const auto lines = logLines(r.out);
  ASSERT_FALSE(lines.empty()) << r.out;
  // The refused file's bytes did not arrive: the end line does not count them as sent.
  EXPECT_EQ(lines.back().filesFailed, 1) << lines.back().text;
  EXPECT_LT(lines.back().filesDone, kLogFiles);
  EXPECT_LT(lines.back().percent, 100.0) << lines.back().text;
  EXPECT_LE(lines.back().sent, static_cast<double>(kLogFiles - 1) * kLogFileSize);
  // No time left to promise for a transfer that is over.
  EXPECT_THAT(lines.back().text, HasSubstr(", stopped, files "));

  // A JSON document is the run's result: no progress line on either stream.
  auto json = upload({"--output", "json"});
  EXPECT_EQ(json.exitCode, 1);
  EXPECT_THAT(json.out, StartsWith("{"));
  EXPECT_EQ(json.out.find("🔄 Sent"), std::string::npos);
  EXPECT_EQ(json.err.find("🔄 Sent"), std::string::npos);
}

}  // namespace
}  // namespace orvak::testing
