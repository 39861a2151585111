/*
 * Compares the read-only attribute with the mode's owner write bit: 0644 expects the attribute
 * absent, 0444 expects it set.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include "support/file_mode.hpp"
#include "util/win32.hpp"

namespace orvak::testing {

void expectFileMode(const std::string& path, unsigned mode) {
  DWORD attributes = GetFileAttributesW(util::toWide(path).c_str());
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES) << path;
  EXPECT_EQ((attributes & FILE_ATTRIBUTE_READONLY) == 0, (mode & 0200) != 0) << path;
}

}  // namespace orvak::testing
