/*
 * Tests the rules for the names files are uploaded under: no two files may share an upload path,
 * and a name must be valid UTF-8. Duplicates are looked for on bare paths, giving a pair of
 * indexes, and on whole files, giving an error that names both local files. The tests share no
 * state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include "upload/upload_names.hpp"
#include "util/path.hpp"

namespace orvak::upload {
namespace {

TEST(UploadNames, SamePathsAreFoundAsTheFirstPair) {
  using Pair = std::optional<std::pair<size_t, size_t>>;
  // The pair reported is the one whose repeat comes earliest: for x, y, y, x that is {1, 2}, found
  // at index 2, and not {0, 3}.
  struct Case {
    std::vector<std::string> paths;
    Pair want;
  } cases[] = {
      {{}, std::nullopt},
      {{"Game/a.bin"}, std::nullopt},
      {{"Game/a/b.bin", "Game/a.b.bin", "Game/A/b.bin"}, std::nullopt},  // letter case differs
      {{"Game/a/b.bin", "Game/x.bin", "Game/a/b.bin"}, Pair{{0, 2}}},
      {{"Game/x.bin", "Game/y.bin", "Game/y.bin", "Game/x.bin"}, Pair{{1, 2}}},
      {{"Game/\xef\xbf\xbd.bin", "Game/\xef\xbf\xbd.bin"}, Pair{{0, 1}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(findSamePaths(c.paths), c.want) << ::testing::PrintToString(c.paths);
}

TEST(UploadNames, DistinctPathsNameBothLocalFiles) {
  // The first local path holds a real escape byte; the raw string expected below spells it as the
  // four characters \x1b.
  std::vector<UploadFile> files = {{"/b/Game/one\x1b[2J", "Game/same", 1, "", ""},
                                   {"/b/Game/other", "Game/x", 1, "", ""},
                                   {"/b/Game/two", "Game/same", 1, "", ""}};
  auto s = checkDistinctPaths(files);
  ASSERT_FALSE(s);
  EXPECT_EQ(
      s.error().message(),
      R"(files '/b/Game/one\x1b[2J' and '/b/Game/two' would both be uploaded as 'Game/same': rename one of them)");
  // Without the third file, "Game/same" is used once and the list passes.
  files.pop_back();
  EXPECT_TRUE(checkDistinctPaths(files));
}

TEST(UploadNames, NamesThePlatformCannotRecordAreRefused) {
  struct Case {
    std::string relative;
    std::string error;  // empty: accepted
  } cases[] = {
      {"Game/Data/level1.pak", ""},
      {"Game/caf\xc3\xa9 \xf0\x9f\x8e\xae.bin", ""},
      {"Game/line\nbreak.bin", ""},  // valid UTF-8: uploaded, shown escaped
      {"Game/x\xff.bin",
       R"(file name 'Game/x\xff.bin' is not valid UTF-8 (shown with its bytes escaped), and the platform records )"
       "only Unicode names: rename the file"},
      {"Game/\xed\xa0\x80.bin",  // an encoded surrogate
       R"(file name 'Game/\xed\xa0\x80.bin' is not valid UTF-8 (shown with its bytes escaped), and the platform )"
       "records only Unicode names: rename the file"},
  };
  for (const auto& c : cases) {
    auto s = checkUploadName(c.relative);
    EXPECT_EQ(s ? "" : s.error().message(), c.error) << c.relative;
  }
  auto backslash = checkUploadName("Game/a\\b.bin");
  // Where the backslash separates folders locally, the name is accepted; elsewhere it is an
  // ordinary character and is refused.
  if (util::isPathSeparator('\\')) {
    EXPECT_TRUE(backslash);
  } else {
    ASSERT_FALSE(backslash);
    EXPECT_EQ(
        backslash.error().message(),
        R"(file name 'Game/a\b.bin' holds a backslash, which the platform reads as a folder separator: )"
        "rename the file");
  }
}

}  // namespace
}  // namespace orvak::upload
