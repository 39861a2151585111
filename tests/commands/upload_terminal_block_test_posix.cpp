// `builds upload` of many small files on a real pseudo-terminal: the live block is drawn at
// most four times a second however many lines scroll above it, so what the terminal receives
// beyond the lines themselves stays small, and no line is lost.

#include <chrono>
#include <regex>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "interactive/pty_session.hpp"
#include "support/fake_cloud.hpp"
#include "support/temp_dir.hpp"

namespace orvak::testing {
namespace {

using interactive::testing::PtyProgram;
using interactive::testing::PtySession;
using ::testing::HasSubstr;

constexpr int kTerminalFiles = 5000;

// What one drawing of the block may cost at 80 columns: the erasure, the bar row (its 40 cells
// of three bytes each) and the figures row.
constexpr size_t kTerminalDrawingBytes = 400;

// The terminal's output split into the lines of the run and the block's drawings.
struct TerminalOutput {
  std::vector<std::string> lines;  // without the line ends
  size_t blockBytes = 0;           // erasures and block rows
  size_t drawings = 0;
  size_t erasures = 0;
};

TerminalOutput splitTerminalOutput(const std::string& out) {
  static const std::regex kErase("\r?\x1b\\[\\d+A\x1b\\[J");
  TerminalOutput s;
  std::vector<std::string> rows;
  size_t at = 0;
  while (at < out.size()) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size() - 1;
    rows.push_back(out.substr(at, end + 1 - at));
    at = end + 1;
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    std::string row = rows[i];
    std::smatch m;
    while (std::regex_search(row, m, kErase) && m.position(0) == 0) {
      ++s.erasures;
      s.blockBytes += static_cast<size_t>(m.length(0));
      row = m.suffix();
    }
    if (row.starts_with("Uploading [")) {
      ++s.drawings;
      s.blockBytes += row.size();
      if (i + 1 < rows.size()) s.blockBytes += rows[++i].size();  // the figures row
      continue;
    }
    while (!row.empty() && (row.back() == '\n' || row.back() == '\r')) row.pop_back();
    s.lines.push_back(row);
  }
  return s;
}

TEST(UploadOnATerminal, ThousandsOfLinesCostAFewDrawingsASecondAndNoneIsLost) {
  FakeCloud cloud;
  cloud.start();
  TempDir dir;
  dir.mkdir("home");
  dir.write("work/Game/game.exe", "MZ");
  for (int i = 1; i < kTerminalFiles; ++i)
    dir.write("work/Game/Data/f" + std::to_string(i) + ".bin", "data " + std::to_string(i));

  PtyProgram program;
  program.argv = {ORVAK_BINARY, "builds",        "upload",   "--game-id",
                  kGame,        "--exec-path",   "game.exe", "--local-directory",
                  "Game",       "--build-type",  "major",    "--game-version",
                  "1.2.3",      "--sdk-version", "4.0.21"};
  program.env = {{"HOME", dir.at("home")},
                 {"ORVAK_API_BASE_URL", cloud.server.url() + "/api/v3"},
                 {"ORVAK_CLOUD_BUILDS_URL", cloud.server.url() + "/cloud-builds"},
                 {"ACCESS_TOKEN", FakeCloud::kAccessToken}};
  program.cwd = dir.at("work");
  const auto started = std::chrono::steady_clock::now();
  PtySession pty(program);
  ASSERT_TRUE(pty.started());
  int status = 0;
  for (;;) {
    // The run goes on as long as it prints; a minute without a line is a hang.
    if (pty.waitFor("Your build is now available on the Orvak platform!")) break;
    ASSERT_LT(std::chrono::steady_clock::now() - started, std::chrono::minutes(1)) << "no end";
  }
  pty.finish(status);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  const TerminalOutput s = splitTerminalOutput(pty.output());
  // At most four drawings a second after the first, and the last one at the end.
  EXPECT_GE(s.drawings, 2u);
  EXPECT_LE(static_cast<double>(s.erasures), 4 * seconds + 1)
      << s.erasures << " redraws in " << seconds << " s";
  // So the block's share of the output is a few hundred bytes a second, however many lines.
  EXPECT_LE(static_cast<double>(s.blockBytes), kTerminalDrawingBytes * (4 * seconds + 2))
      << s.blockBytes << " bytes of the block in " << seconds << " s";

  // Every line of the run arrived once, whole, in its place above the block.
  std::multiset<std::string> uploaded;
  for (const std::string& line : s.lines) {
    if (line.starts_with("✅ Successfully uploaded ")) uploaded.insert(line);
  }
  EXPECT_EQ(uploaded.size(), static_cast<size_t>(kTerminalFiles));
  EXPECT_EQ(uploaded.count("✅ Successfully uploaded Game/game.exe"), 1u);
  EXPECT_EQ(uploaded.count("✅ Successfully uploaded Game/Data/f4999.bin"), 1u);
  std::set<std::string> distinct(uploaded.begin(), uploaded.end());
  EXPECT_EQ(distinct.size(), uploaded.size());
  EXPECT_THAT(s.lines, ::testing::Contains("🎉 All 5000 files uploaded successfully!"));
  EXPECT_THAT(s.lines, ::testing::Contains("ℹ️  Files uploaded: 5000"));
  EXPECT_EQ(cloud.objects().size(), static_cast<size_t>(kTerminalFiles));
}

}  // namespace
}  // namespace orvak::testing
