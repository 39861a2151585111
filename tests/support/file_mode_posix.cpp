/*
 * Compares the nine permission bits that stat reports, following symbolic links, with the expected
 * mode.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/file_mode.hpp"

namespace orvak::testing {

void expectFileMode(const std::string& path, unsigned mode) {
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
  EXPECT_EQ(st.st_mode & 0777, mode) << path;
}

}  // namespace orvak::testing
