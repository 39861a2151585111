/*
 * Checks that deriveBasePath gives the last element of a path, or the working directory's name for
 * "." and an empty path.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include "builds/base_path.hpp"
#include "support/temp_dir.hpp"

namespace orvak::builds {
namespace {

TEST(DeriveBasePath, LastElementOrTheWorkingDirectoryName) {
  testing::TempDir dir;
  dir.mkdir("MyGame");
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(dir.at("MyGame").c_str()), 0);
  EXPECT_EQ(deriveBasePath("."), "MyGame");
  EXPECT_EQ(deriveBasePath(""), "MyGame");
  EXPECT_EQ(deriveBasePath("builds/Windows/"), "Windows");
  // A trailing "." is dropped before the last element is taken.
  EXPECT_EQ(deriveBasePath("../MyGame/."), "MyGame");
  ASSERT_EQ(chdir(old), 0);
}

}  // namespace
}  // namespace orvak::builds
