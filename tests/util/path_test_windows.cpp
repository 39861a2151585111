// Lexical paths on Windows: "\" and "/" both separate, results use "\", drive letters and
// network shares are volumes that ".." never climbs out of.
#include <gtest/gtest.h>

#include "util/path.hpp"

namespace orvak::util {
namespace {

// The volume is set aside before the last element is taken: "C:\" leaves its root "\", while "C:"
// leaves nothing and gives "." like the empty path.
TEST(Path, BaseName) {
  struct Case {
    const char* path;
    const char* want;
  } cases[] = {
      {"PackagedBuilds\\Windows", "Windows"},
      {"PackagedBuilds/Windows\\/", "Windows"},
      {"", "."},
      {"C:\\", "\\"},
      {"C:", "."},
      {"C:game.exe", "game.exe"},
      {"\\\\server\\share\\Game", "Game"},
  };
  for (const auto& c : cases) EXPECT_EQ(baseName(c.path), c.want) << c.path;
}

// "c:" becomes "c:." because a drive without a separator means that drive's current directory, not
// its root. At the root of a drive or share a ".." is dropped, so "C:\..\x" is "C:\x".
TEST(Path, CleanJoinAndDir) {
  struct Case {
    const char* path;
    const char* want;
  } clean[] = {
      {"a//b/./c\\..\\d\\", "a\\b\\d"},
      {"C:/Builds//Windows/../x", "C:\\Builds\\x"},
      {"C:\\..\\x", "C:\\x"},
      {"c:", "c:."},
      {"/x/y", "\\x\\y"},
      {"..\\..\\x", "..\\..\\x"},
      {"//server/share/Game/../x", "\\\\server\\share\\x"},
      {"\\\\server\\share", "\\\\server\\share"},
      {"\\\\server\\share\\..", "\\\\server\\share\\"},
  };
  for (const auto& c : clean) EXPECT_EQ(cleanPath(c.path), c.want) << c.path;
  EXPECT_EQ(joinPath("C:\\builds", "Windows/game.exe"), "C:\\builds\\Windows\\game.exe");
  EXPECT_EQ(joinPath("builds", "..\\..\\x"), "..\\x");
  EXPECT_EQ(dirName("C:\\a\\b"), "C:\\a");
  EXPECT_EQ(dirName("C:\\a"), "C:\\");
  // The root of a share keeps its closing separator, just as "C:\a" gives "C:\".
  EXPECT_EQ(dirName("\\\\server\\share\\Game"), "\\\\server\\share\\");
}

TEST(Path, ChildPrefixJoinsAsJoinPath) {
  // No prefixes are written out here: whatever joinPath makes of a drive without a root or a bare
  // share, the prefix must lead to the same text.
  for (const char* dir : {"C:\\Builds\\Game", "C:/Builds//Game/", "C:\\", "c:", ".", "..",
                          "\\\\server\\share", "\\\\server\\share\\Game", "a/b\\..\\c"}) {
    for (const char* name : {"game.exe", "a b", ".hidden"})
      EXPECT_EQ(childPathPrefix(dir) + name, joinPath(dir, name)) << dir << " " << name;
  }
}

// Absolute takes a volume and a root: "C:x" still depends on the drive's current directory and
// "\x" on the current drive. A bare share counts as rooted.
TEST(Path, Absolute) {
  struct Case {
    const char* path;
    bool absolute;
  } cases[] = {
      {"C:\\x", true},
      {"c:/x", true},
      {"C:x", false},
      {"C:", false},
      {"\\x", false},
      {"\\\\server\\share", true},
      {"//server/share/x", true},
      {"x\\y", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isAbsolutePath(c.path), c.absolute) << c.path;
}

TEST(Path, Relative) {
  EXPECT_EQ(*relativePath("C:\\work", "C:\\work\\MyGame\\bin\\game.exe"), "MyGame\\bin\\game.exe");
  // Drive letters compare without case and either separator matches, so c:/work/a and C:\work\b
  // share C:\work.
  EXPECT_EQ(*relativePath("c:/work/a", "C:\\work\\b"), "..\\b");
  EXPECT_EQ(*relativePath("C:\\", "C:\\x"), "x");
  EXPECT_EQ(*relativePath("\\\\server\\share\\Builds", "\\\\server\\share\\Builds\\Game\\a.pak"),
            "Game\\a.pak");
  EXPECT_EQ(*relativePath(".", "game.exe"), "game.exe");
  struct Case {
    const char* base;
    const char* target;
  } impossible[] = {{"C:\\x", "D:\\x"}, {"C:\\x", "y"}, {"\\\\a\\b\\x", "\\\\c\\d\\x"}};
  // No run of ".." leads from one volume to another, so such pairs give no value.
  for (const auto& c : impossible)
    EXPECT_FALSE(relativePath(c.base, c.target).has_value()) << c.base;
}

}  // namespace
}  // namespace orvak::util
