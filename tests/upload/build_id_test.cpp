// The one check of the build ID the builds API answers.
#include <gtest/gtest.h>

#include "upload/build_id.hpp"

namespace orvak::upload {
namespace {

// Ten digits pass and nine fail, and so do the words undefined and null. An ID with control
// characters gets a message of its own, which shows them escaped: the newline appears as a
// backslash and an n.
TEST(BuildId, Validation) {
  struct Case {
    std::string id;
    std::string error;  // empty: valid
  } cases[] = {
      {"0123456789", ""},
      {"012345678", "invalid build ID: '012345678'"},
      {"", "invalid build ID: ''"},
      {"undefined", "invalid build ID: 'undefined'"},
      {"null", "invalid build ID: 'null'"},
      {"NULL", "invalid build ID: 'NULL'"},
      {"build-0123456789\x1b]0;x\x07",
       "build ID \"build-0123456789\\x1b]0;x\\a\" holds a control character"},
      {"build-01234\n56789", "build ID \"build-01234\\n56789\" holds a control character"},
  };
  for (const auto& c : cases) {
    auto s = validateBuildId(c.id);
    if (c.error.empty()) {
      EXPECT_TRUE(s.has_value()) << c.id;
    } else {
      // Stops the test on an unexpected success, since error() may only be read from a failed
      // result.
      ASSERT_FALSE(s.has_value()) << c.id;
      EXPECT_EQ(s.error().message(), c.error);
    }
  }
}

}  // namespace
}  // namespace orvak::upload
