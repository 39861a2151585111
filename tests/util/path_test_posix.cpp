/*
 * Checks the path helpers where "/" is the separator and a backslash is an ordinary character of a
 * name. Expected results are in cleaned form: no doubled separators, no "." elements, and ".."
 * resolved where an element precedes it.
 */
#include <gtest/gtest.h>

#include "util/path.hpp"

namespace orvak::util {
namespace {

TEST(Path, BaseName) {
  EXPECT_EQ(baseName("PackagedBuilds/Windows"), "Windows");
  EXPECT_EQ(baseName("PackagedBuilds/Windows///"), "Windows");
  EXPECT_EQ(baseName(""), ".");
  EXPECT_EQ(baseName("."), ".");
  EXPECT_EQ(baseName("/"), "/");
  EXPECT_EQ(baseName("game.exe"), "game.exe");
}

TEST(Path, CleanAndJoin) {
  EXPECT_EQ(cleanPath("a//b/./c/../d/"), "a/b/d");
  EXPECT_EQ(cleanPath("/../x"), "/x");
  EXPECT_EQ(cleanPath("../../x"), "../../x");
  EXPECT_EQ(cleanPath(""), ".");
  EXPECT_EQ(joinPath("builds/Windows", "bin/../game.exe"), "builds/Windows/game.exe");
  // The joined text is cleaned as a whole: in builds/../../etc/passwd the first ".." removes
  // builds and the second has nothing left to remove, so it stays.
  EXPECT_EQ(joinPath("builds", "../../etc/passwd"), "../etc/passwd");
  EXPECT_EQ(joinPath("", "x"), "x");
  EXPECT_EQ(dirName("/a/b/c"), "/a/b");
  EXPECT_EQ(dirName("/a"), "/");
  EXPECT_EQ(dirName("/"), "/");
}

TEST(Path, ChildPrefixJoinsAsJoinPath) {
  struct Case {
    const char* dir;
    const char* prefix;
  };
  const Case cases[] = {
      {"/work/MyGame", "/work/MyGame/"},
      {"/work/MyGame/", "/work/MyGame/"},
      {"/", "/"},
      {"a//b/./c/..", "a/b/"},
      {".", ""},
      {"..", "../"},
      {"/..", "/"},
      {"x\\y", "x\\y/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    // The prefix lets a caller append plain names without cleaning each result. For "." it is
    // empty, since joinPath gives "x" and not "./x".
    EXPECT_EQ(childPathPrefix(c.dir), c.prefix);
    for (const char* name : {"game.exe", "a b", ".hidden", "...", "x\\y"})
      EXPECT_EQ(childPathPrefix(c.dir) + name, joinPath(c.dir, name)) << name;
  }
}

TEST(Path, Relative) {
  EXPECT_EQ(*relativePath("/work", "/work/MyGame/bin/game.exe"), "MyGame/bin/game.exe");
  EXPECT_EQ(*relativePath("/work/a", "/work/b"), "../b");
  EXPECT_EQ(*relativePath("/", "/x"), "x");
  EXPECT_EQ(*relativePath("/x", "/x"), ".");
  EXPECT_EQ(*relativePath(".", "game.exe"), "game.exe");
  EXPECT_EQ(*relativePath(".", "../x"), "../x");
  EXPECT_EQ(*relativePath("a/b", "."), "../..");
  // An absolute and a relative path share no starting point, so there is no value to dereference.
  EXPECT_FALSE(relativePath("/x", "y").has_value());
}

}  // namespace
}  // namespace orvak::util
